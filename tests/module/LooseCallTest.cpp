/*
 * Makes malformed process and factory calls and pins down what each must answer. For audio, a
 * well-formed HostCall is built, one case's loosen function damages it, and the result is compared
 * with a second instance that got the proper equivalent; a further ordinary block then shows
 * whether both ended in the same condition. The factory tests pass bad indices and null pointers
 * to the shared module's factory, so main must have set that module first. They also make valid
 * requests, so refusing everything would not pass.
 */
#include "HostCall.h"
#include "QuendrixIds.h"
#include "Vst3Host.h"

#include "common/FloatCompare.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace vst3host;

/*
    Calls that hosts make loosely: a released Linux host passes its channel count as the bus
    count, and a careless host passes null pointers or indices past the end. Each must
    return; where the call still carries the plug-in's buses, the audio must be what a
    well-formed call gives.
*/
namespace
{
constexpr int32 blockSize = 256;

/** What the plug-in must make of a loose call. */
enum class Expected
{
    sameAsWellFormed, // the host's buses are processed as if it had described them right
    silentInput,      // no input reached the plug-in: the output is that of silence
    outputDiscarded   // the plug-in processed, but the host gave it nowhere to write
};

struct LooseProcessCase
{
    const char* name;
    std::function<void (HostCall&)> loosen;
    Expected expected;
};

// Each function changes one aspect of a call that is otherwise complete, so a failure points at
// that aspect. The input faults expect kResultTrue and the output of silence, not an error code.
const LooseProcessCase looseProcessCases[] = {
    { "ChannelCountsAsBusCounts",
      [] (HostCall& call)
      {
          call.data.numInputs = 2;
          call.data.numOutputs = 2;
      },
      Expected::sameAsWellFormed },
    { "MoreInputChannelsThanTheLayout", [] (HostCall& call) { call.inputBuses[0].numChannels = 3; },
      Expected::sameAsWellFormed },
    { "MoreOutputChannelsThanTheLayout", [] (HostCall& call) { call.outputBuses[0].numChannels = 3; },
      Expected::sameAsWellFormed },
    { "NullInputs", [] (HostCall& call) { call.data.inputs = nullptr; }, Expected::silentInput },
    { "NullInputChannels", [] (HostCall& call) { call.inputBuses[0].channelBuffers32 = nullptr; },
      Expected::silentInput },
    { "NegativeInputCount", [] (HostCall& call) { call.data.numInputs = -1; }, Expected::silentInput },
    { "NoOutputBuses", [] (HostCall& call) { call.data.numOutputs = 0; }, Expected::outputDiscarded },
    { "NullOutputs", [] (HostCall& call) { call.data.outputs = nullptr; }, Expected::outputDiscarded },
    { "NullOutputChannels", [] (HostCall& call) { call.outputBuses[0].channelBuffers32 = nullptr; },
      Expected::outputDiscarded },
};

void PrintTo (const LooseProcessCase& c, std::ostream* out)
{
    *out << c.name;
}

class LooseProcessCall : public testing::TestWithParam<LooseProcessCase>
{
};

IPtr<ParameterChanges> someSettings()
{
    // Settings under which the output depends on every input sample.
    auto changes = owned (new ParameterChanges());
    changes->add (QuendrixIds::bitDepth, 0.5);
    changes->add (QuendrixIds::gain, 0.5);
    return changes;
}
} // namespace

TEST_P (LooseProcessCall, ReturnsAndProcessesWhatTheHostPassed)
{
    const auto& c = GetParam();
    const auto signal = testChannels (2, 2 * blockSize);
    const Channels firstBlock { { signal[0].begin(), signal[0].begin() + blockSize },
                                { signal[1].begin(), signal[1].begin() + blockSize } };
    const Channels secondBlock { { signal[0].begin() + blockSize, signal[0].end() },
                                 { signal[1].begin() + blockSize, signal[1].end() } };

    PluginInstance loose, reference;
    ASSERT_EQ (kResultOk, loose.startProcessing (48000.0, 512));
    ASSERT_EQ (kResultOk, reference.startProcessing (48000.0, 512));

    // Missing input must sound like zeros, not like leftovers in a buffer, so the reference is fed
    // real silence of the same length.
    const auto referenceInput = c.expected == Expected::silentInput
                                    ? Channels (2, std::vector<float> (blockSize, 0.0f))
                                    : firstBlock;
    Channels expected;
    ASSERT_EQ (kResultTrue, reference.process (referenceInput, expected, someSettings()));

    // Kept in a variable of its own so that the changes live until the process call below has
    // returned, whatever HostCall holds on to.
    const auto settings = someSettings();
    HostCall call (firstBlock, settings);
    c.loosen (call);
    ASSERT_EQ (kResultTrue, loose.processor()->process (call.data));

    // The reference has still processed the block, which moves its ramps on as the loose
    // instance's must. Only the expected samples are replaced, because the host's buffers must
    // keep the marker they were filled with.
    if (c.expected == Expected::outputDiscarded)
        expected.assign (2, std::vector<float> (blockSize, PluginInstance::unwrittenMarker));

    EXPECT_TRUE (sameChannels (call.outputs, expected));

    // The loose call leaves the plug-in where the well-formed one leaves it.
    Channels next, referenceNext;
    ASSERT_EQ (kResultTrue, loose.process (secondBlock, next));
    ASSERT_EQ (kResultTrue, reference.process (secondBlock, referenceNext));
    EXPECT_TRUE (sameChannels (next, referenceNext));
}

INSTANTIATE_TEST_SUITE_P (Calls, LooseProcessCall, testing::ValuesIn (looseProcessCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
// Looked up at each call and never stored: the infoGetters table is built during static
// initialisation, before main has loaded the module and made it the shared one.
IPluginFactory& factory()
{
    return *Module::shared().factory();
}

struct InfoGetter
{
    const char* name;
    std::function<tresult (int32, bool withInfo)> call;
};

// Deduces the factory interface and its info struct from the member pointer, so one lambda body
// serves all three getters. It asks the factory for that interface on each call; if it is missing,
// kNoInterface comes back, which matches neither result the tests expect and so fails them.
template <typename Info, typename Factory>
std::function<tresult (int32, bool)> infoGetter (tresult (PLUGIN_API Factory::*get) (int32, Info*))
{
    return [get] (int32 index, bool withInfo)
    {
        FUnknownPtr<Factory> f (&factory());
        Info info {};
        return f != nullptr ? ((*f).*get) (index, withInfo ? &info : nullptr) : kNoInterface;
    };
}

const InfoGetter infoGetters[] = {
    { "getClassInfo", infoGetter (&IPluginFactory::getClassInfo) },
    { "getClassInfo2", infoGetter (&IPluginFactory2::getClassInfo2) },
    { "getClassInfoUnicode", infoGetter (&IPluginFactory3::getClassInfoUnicode) },
};

struct BadIndex
{
    const char* name;
    std::function<int32 (int32 count)> index;
};

// The indices are functions of the count because that is known only once the module is loaded.
// Indices start at 0, so the count itself is the first one outside: with 2 classes the first two
// rows give 2 and 3.
const BadIndex badIndices[] = {
    { "Count", [] (int32 count) { return count; } },
    { "CountPlusOne", [] (int32 count) { return count + 1; } },
    { "MinusOne", [] (int32) { return -1; } },
    { "IntMax", [] (int32) { return INT_MAX; } },
    { "IntMin", [] (int32) { return INT_MIN; } },
};

void PrintTo (const InfoGetter& getter, std::ostream* out)
{
    *out << getter.name;
}

void PrintTo (const BadIndex& index, std::ostream* out)
{
    *out << index.name;
}

class LooseClassInfoCall : public testing::TestWithParam<std::tuple<InfoGetter, BadIndex>>
{
};

// The flags say which arguments are real: true passes a valid pointer, false passes null.
struct NullArguments
{
    const char* name;
    bool classId, interfaceId, result;
};

const NullArguments nullArguments[] = {
    { "NullClassId", false, true, true },
    { "NullInterfaceId", true, false, true },
    { "NullResult", true, true, false },
    { "AllNull", false, false, false },
};

void PrintTo (const NullArguments& c, std::ostream* out)
{
    *out << c.name;
}

class LooseCreateInstanceCall : public testing::TestWithParam<NullArguments>
{
};
} // namespace

TEST_P (LooseClassInfoCall, IndexOutsideTheClassListIsAnInvalidArgument)
{
    const auto& [getter, badIndex] = GetParam();
    EXPECT_EQ (kInvalidArgument, getter.call (badIndex.index (factory().countClasses()), true));
}

INSTANTIATE_TEST_SUITE_P (Calls, LooseClassInfoCall,
                          testing::Combine (testing::ValuesIn (infoGetters), testing::ValuesIn (badIndices)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "At"
                                     + std::get<1> (info.param).name;
                          });

TEST (LooseFactoryCall, ClassInfoIntoNullIsAnInvalidArgument)
{
    for (const auto& getter : infoGetters)
    {
        EXPECT_EQ (kInvalidArgument, getter.call (0, false)) << getter.name;
        // The last valid index must work, which shows that the refusals come from the bad argument
        // and that the class list reaches up to count - 1.
        EXPECT_EQ (kResultOk, getter.call (factory().countClasses() - 1, true)) << getter.name;
    }
}

TEST_P (LooseCreateInstanceCall, IsAnInvalidArgument)
{
    const auto& c = GetParam();
    const auto componentId = classIdAt (factory(), 0);
    // Starts as a non-null value, so finding nullptr afterwards proves that createInstance cleared
    // it. Starting from nullptr, the check would pass even if nothing had been written. The
    // pointer is never dereferenced.
    void* obj = reinterpret_cast<void*> (0x1);

    const char* classId = c.classId ? componentId.data() : nullptr;
    const char* interfaceId = c.interfaceId ? static_cast<const char*> (Vst::IComponent::iid) : nullptr;

    EXPECT_EQ (kInvalidArgument, factory().createInstance (classId, interfaceId, c.result ? &obj : nullptr));

    if (c.result)
    {
        EXPECT_EQ (nullptr, obj);
    }

    // The factory still creates what it is asked for properly.
    PluginInstance plugin;
    EXPECT_NE (nullptr, plugin.processor());
}

INSTANTIATE_TEST_SUITE_P (Calls, LooseCreateInstanceCall, testing::ValuesIn (nullArguments),
                          [] (const auto& info) { return std::string (info.param.name); });
