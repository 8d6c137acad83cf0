/*
 * Drives the plug-in module the way a rule-breaking host would and checks that wrong calls are
 * refused, ignored or turned into error codes while the instance keeps its values and its audio.
 * Fake host objects (streams, parameter changes, messages, a connection peer) carry the
 * misbehaviour. Tests that could crash or hang run as a lambda in a child process, where Findings
 * collects the failures that decide the exit code. Whether an instance is still healthy is judged
 * by comparing it with a reference instance given the same settings and audio. The last two tests
 * unload the shared module, so whatever needs that module must be computed before.
 */
#include "HostCall.h"
#include "HostileHost.h"
#include "QuendrixIds.h"
#include "StateStreams.h"

#include "common/FloatCompare.h"
#include "common/TestSignals.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
 #include <dlfcn.h>
#endif

using namespace hostile;
using namespace statestream;

/*
    Calls outside the audio path that bend the VST3 rules: state streams that read short or
    lack seek, tell or a size, values that are no number, indices past the end, exceptions
    from the host's own objects, wrong bus arrangements, null and foreign pointers, an editor
    view that outlives its instance, and the sequence of a released Linux host that never
    activates a bus and unloads the module under a live instance.
*/
namespace
{
/** A state stream with the habits hosts' streams have. */
class HabitStream : public HostObject<IBStream, ISizeableStream>
{
public:
    // The defaults describe a well-behaved stream, so a case sets just the habits it is about.
    struct Habits
    {
        // Caps a single read, not the stream: the caller gets the rest by reading again.
        int32 maxBytesPerRead = std::numeric_limits<int32>::max();
        bool seeks = true, tells = true, hasSize = true;
        int64 sizeError = 0;          // added to the size it reports
        // Taken as it stands, even past the end; the test that uses it limits it to the file's
        // size.
        int64 startPosition = 0;      // where the host leaves the stream
        tresult shortReadResult = kResultOk; // the answer to a read that gets fewer bytes than asked
        bool readFails = false, readThrows = false;
    };

    HabitStream (std::vector<char> content, Habits habitsToUse)
        : bytes (std::move (content)), habits (habitsToUse), cursor (habits.startPosition)
    {
    }

    // The habits are tried in a fixed order: throwing first, before the count is touched, then
    // failing, then the capped copy. A cursor at or past the end is no error and gives zero bytes.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (habits.readThrows)
            throw std::bad_alloc();

        // Zeroed before the failure return, so a caller that looks at the count alone also sees
        // that nothing was read.
        if (numBytesRead != nullptr)
            *numBytesRead = 0;

        if (habits.readFails || numBytes < 0 || buffer == nullptr)
            return kResultFalse;

        const auto available = std::max<int64> (0, (int64) bytes.size() - cursor);
        // The smallest of three limits wins: with 300 bytes left, a request for 100 and a cap of
        // 7, the count is 7.
        const auto count = (int32) std::min<int64> ({ (int64) numBytes, available, (int64) habits.maxBytesPerRead });
        std::copy_n (bytes.data() + cursor, count, static_cast<char*> (buffer));
        cursor += count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        // The special answer is kept for a read that falls short because the content ran out. With
        // a cap of 50 and a request for 100, 80 bytes left gives 50 and kResultOk, while 20 left
        // gives 20 and shortReadResult.
        return count < numBytes && count == available ? habits.shortReadResult : kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kResultFalse; }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        if (! habits.seeks)
            return kNotImplemented;

        // A mode that is neither set nor current counts from the end. The target is held at 0 or
        // above but may lie past the end, where reads get nothing.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? cursor : (int64) bytes.size();
        cursor = std::max<int64> (0, base + pos);

        if (result != nullptr)
            *result = cursor;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (! habits.tells || pos == nullptr)
            return kNotImplemented;

        *pos = cursor;
        return kResultOk;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        if (! habits.hasSize)
            return kNotImplemented;

        // Held at 0 or above: with an error of -200, 300 bytes are reported as 100 and 150 bytes
        // as 0.
        size = std::max<int64> (0, (int64) bytes.size() + habits.sizeError);
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    std::vector<char> bytes;
    // Must stay declared before cursor: members are initialised in declaration order, and cursor
    // takes its start from this member.
    Habits habits;
    int64 cursor;
};

// One row of the stream test: the habits, the layout of the file and whether the load has to
// succeed.
struct StreamCase
{
    // Becomes part of the test's name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    HabitStream::Habits habits;
    // Rows that use this set startPosition to the same number, which puts the cursor on the first
    // byte of the state.
    size_t leadingBytes; // the host's own bytes before the state, in the same file
    bool loads;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo (const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from the well-behaved defaults and lets the callback change them, which keeps each table
// row to its own deviation.
HabitStream::Habits habits (std::function<void (HabitStream::Habits&)> change)
{
    HabitStream::Habits result;
    change (result);
    return result;
}

// Two groups of rows pull against each other. LeftAtItsEnd loads only if the reader goes back from
// an end that yields nothing, while the InsideALargerFile rows load only if it starts at the given
// position, since byte 0 there belongs to the host. Wrong sizes and short reads must not cut the
// state off; refusal is expected just where no read ever delivers a byte.
const StreamCase streamCases[] = {
    { "OneBytePerRead", habits ([] (auto& h) { h.maxBytesPerRead = 1; }), 0, true },
    { "SevenBytesPerRead", habits ([] (auto& h) { h.maxBytesPerRead = 7; }), 0, true },
    { "NoSeek", habits ([] (auto& h) { h.seeks = false; }), 0, true },
    { "NoSeekTellOrSize", habits ([] (auto& h) { h.seeks = h.tells = h.hasSize = false; }), 0, true },
    { "InsideALargerFile", habits ([] (auto& h) { h.startPosition = 100; }), 100, true },
    { "InsideALargerFileWithoutSeek", habits ([] (auto& h) { h.startPosition = 100; h.seeks = false; }), 100, true },
    { "LeftAtItsEnd", habits ([] (auto& h) { h.startPosition = 1000000; }), 0, true },
    { "SizeTooSmall", habits ([] (auto& h) { h.sizeError = -200; }), 0, true },
    { "SizeTooLarge", habits ([] (auto& h) { h.sizeError = 1000000000000; }), 0, true },
    { "LastShortReadSaysFalse", habits ([] (auto& h) { h.shortReadResult = kResultFalse; h.maxBytesPerRead = 50; }), 0, true },
    { "ReadFails", habits ([] (auto& h) { h.readFails = true; }), 0, false },
    { "ReadThrows", habits ([] (auto& h) { h.readThrows = true; }), 0, false },
};

class HostileStreamCall : public testing::TestWithParam<StreamCase>
{
};

// The order is bit depth, gain, mix, bypass: a new instance has mix at 1 and the others at 0.
HostView defaultView()
{
    return { 0.0, 0.0, 1.0, 0.0 };
}
} // namespace

TEST_P (HostileStreamCall, LoadsTheWholeStateOrRefusesAndKeepsTheCurrentOne)
{
    // Copied, and captured by value below, so the case does not depend on the fixture. The child
    // starts the test program again and reaches this line itself, so it gets the same parameter.
    const auto c = GetParam();

    expectInChildProcess ([c] (Findings& findings)
    {
        // The four values all differ from the defaults and from each other, so a value that was
        // not loaded, or landed in the wrong parameter, shows up in the comparison.
        PluginInstance source;
        setNormalised (source, { { QuendrixIds::gain, 0.5 }, { QuendrixIds::bitDepth, 0.25 },
                                 { QuendrixIds::mix, 0.75 }, { QuendrixIds::bypass, 1.0 } });
        const auto saved = source.getState();

        // Filler that is no part of the state; a reader that starts at byte 0 of the file meets
        // these bytes first.
        auto file = std::vector<char> (c.leadingBytes, 'h');
        file.insert (file.end(), saved.begin(), saved.end());
        auto habitsUsed = c.habits;
        // Brings the 1000000 of LeftAtItsEnd down to the real end, for example 300 for a file of
        // 300 bytes. A start of 100 stays, because those files have 100 leading bytes.
        habitsUsed.startPosition = std::min<int64> (habitsUsed.startPosition, (int64) file.size());

        PluginInstance target;
        // Taken before the load, as the state a refused load must leave in place.
        const auto fresh = target.getState();
        const auto result = target.component()->setState (owned (new HabitStream (file, habitsUsed)));
        // The controller gets the saved bytes through a plain stream in every case, even when the
        // component refused them. The refusal branch still expects the default values, so the
        // controller must not bring in values the component did not load.
        target.controller()->setComponentState (owned (new MemoryStream (saved)));

        if (c.loads)
        {
            findings.expect (result == kResultOk, "setState answered " + std::to_string (result));
            findings.expect (hostView (target) == HostView { 0.25, 0.5, 0.75, 1.0 }, "the values did not load");
            findings.expect (target.getState() == saved, "the saved state differs from the loaded one");
        }
        else
        {
            findings.expect (result != kResultOk, "setState reported success for a stream it could not read");
            findings.expect (hostView (target) == defaultView(), "the values changed");
            findings.expect (target.getState() == fresh, "the state changed");
        }
    });
}

// The generator replaces the index in the test name with the row's name, as in
// Streams/HostileStreamCall.<test>/NoSeek, which allows filtering for one habit.
INSTANTIATE_TEST_SUITE_P (Streams, HostileStreamCall, testing::ValuesIn (streamCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The boundary of the table above: reading works, but there is nothing to read. This has to count
// as a refusal and not as a state full of defaults.
TEST (HostileStream, EmptyStreamIsRefused)
{
    PluginInstance plugin;
    EXPECT_EQ (kResultFalse, plugin.component()->setState (owned (new MemoryStream())));
    EXPECT_EQ (defaultView(), hostView (plugin));
}

//==============================================================================
namespace
{
const Vst::ParamID allParameters[] = { QuendrixIds::bitDepth, QuendrixIds::gain, QuendrixIds::mix, QuendrixIds::bypass };

// Turns each char into one TChar, which is valid UTF-16 for ASCII text like the words used here.
// The caller has to keep the vector in a variable while the plug-in reads its data.
std::vector<Vst::TChar> utf16 (const std::string& text)
{
    return std::vector<Vst::TChar> (text.begin(), text.end() + 1);
}
} // namespace

TEST (HostileValue, NaNThroughTheControllerIsRefusedAndNeverStored)
{
    PluginInstance plugin;
    setNormalised (plugin, { { QuendrixIds::gain, 0.5 }, { QuendrixIds::mix, 0.25 } });
    // Both the visible values and the saved state are kept, since a bad number could reach one
    // without the other.
    const auto before = hostView (plugin);
    const auto state = plugin.getState();
    auto& controller = *plugin.controller();

    for (const auto id : allParameters)
    {
        EXPECT_EQ (kResultFalse, controller.setParamNormalized (id, std::numeric_limits<double>::quiet_NaN())) << id;

        // The bypass reads any text as on or off; the others give no value for these.
        for (const auto* text : { "nan", "NaN", "-nan" })
        {
            // A marker that no parse of these texts should give: if it is still 0.125 afterwards,
            // a refused call left the output alone. It is exact in binary, so comparing with == is
            // sound.
            Vst::ParamValue value = 0.125;
            auto chars = utf16 (text);
            const auto result = controller.getParamValueByString (id, chars.data(), value);

            if (id == QuendrixIds::bypass)
            {
                // This also proves that a value was written, as neither the marker 0.125 nor a NaN
                // equals 0 or 1.
                EXPECT_TRUE (value == 0.0 || value == 1.0) << text;
            }
            else
            {
                EXPECT_EQ (kResultFalse, result) << id << " " << text;
                EXPECT_EQ (0.125, value);
            }
        }
    }

    EXPECT_EQ (before, hostView (plugin));
    EXPECT_EQ (state, plugin.getState());

    // Numbers are still read.
    Vst::ParamValue value = 0.0;
    // Shows that the refusals above do not come from a parser that refuses everything: 50 on the
    // mix is half its range, 0.5 normalised.
    auto fifty = utf16 ("50");
    EXPECT_EQ (kResultTrue, controller.getParamValueByString (QuendrixIds::mix, fifty.data(), value));
    EXPECT_DOUBLE_EQ (0.5, value);
}

TEST (HostileCall, ParameterInfoOutsideTheListIsRefused)
{
    expectInChildProcess ([] (Findings& findings)
    {
        PluginInstance plugin;
        auto& controller = *plugin.controller();
        const auto count = controller.getParameterCount();

        // Valid indices run from 0 to count - 1, so count is the first wrong one. The extremes
        // catch a check that adds to the index and overflows, or that tests just one side.
        for (const auto index : { count, count + 1, 1000, -1, INT_MIN, INT_MAX })
        {
            Vst::ParameterInfo info {};
            findings.expect (controller.getParameterInfo (index, info) == kResultFalse,
                             "getParameterInfo (" + std::to_string (index) + ") was not refused");
        }

        Vst::ParameterInfo info {};
        // The other side of the boundary: the highest valid index must still be answered.
        findings.expect (controller.getParameterInfo (count - 1, info) == kResultTrue, "the last parameter is missing");
    });
}

//==============================================================================
namespace
{
/** A parameter queue whose getPoint throws, as a host's own code may. */
class ThrowingQueue : public HostObject<Vst::IParamValueQueue>
{
public:
    // A real parameter ID and a count of one point lead the plug-in on to getPoint, where the
    // exception is thrown.
    Vst::ParamID PLUGIN_API getParameterId() override { return QuendrixIds::mix; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32, int32&, Vst::ParamValue&) override { throw std::runtime_error ("host"); }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

class ThrowingChanges : public HostObject<Vst::IParameterChanges>
{
public:
    int32 PLUGIN_API getParameterCount() override { return 1; }
    // Hands out a borrowed pointer whatever the index; the queue lives as long as this object
    // does.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32) override { return queue; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

private:
    // owned takes over the reference the new object starts with, so the queue is freed together
    // with this object.
    IPtr<ThrowingQueue> queue = owned (new ThrowingQueue());
};
} // namespace

TEST (HostileCall, ExceptionsFromTheHostsObjectsEndAsErrors)
{
    expectInChildProcess ([] (Findings& findings)
    {
        // Both instances are set up alike, so any later difference comes from the two calls that
        // throw.
        PluginInstance hostile, reference;
        hostile.startProcessing (48000.0, 512);
        reference.startProcessing (48000.0, 512);

        HabitStream::Habits throwing;
        throwing.readThrows = true;
        // The content is never delivered, because read throws before it looks at it. The
        // std::bad_alloc is expected back as kOutOfMemory, unlike the std::runtime_error below,
        // which is expected as kInternalError.
        const auto stateResult = hostile.component()->setState (owned (new HabitStream ({ 'V' }, throwing)));
        findings.expect (stateResult == kOutOfMemory, "setState answered " + std::to_string (stateResult));

        // The call ends before any audio: the reference gets no call for that block.
        const auto signal = testChannels (2, 1024);
        Channels output, expected;
        const auto processResult = hostile.process (samplesOf (signal, 0, 512), output, owned (new ThrowingChanges()));
        findings.expect (processResult == kInternalError, "process answered " + std::to_string (processResult));

        // Both now get samples 512 to 1023 without parameter changes. The outputs match only if
        // the failed call neither advanced the hostile instance nor left it half changed.
        hostile.process (samplesOf (signal, 512, 512), output);
        reference.process (samplesOf (signal, 512, 512), expected);
        findings.expect (sameChannels (output, expected), "the instance processes differently afterwards");
        findings.expect (hostile.getState() == reference.getState(), "the state changed");
    });
}

//==============================================================================
namespace
{
// The counts are kept apart from the vectors so that a row can claim a number of buses that its
// arrays do not have.
struct ArrangementCase
{
    const char* name;
    std::vector<Vst::SpeakerArrangement> inputs, outputs;
    int32 numInputs, numOutputs;
    // Asks for a real null pointer; the data() of an empty vector need not be null.
    bool nullInputs, nullOutputs;
    tresult expected;
};

void PrintTo (const ArrangementCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr auto stereo = Vst::SpeakerArr::kStereo;
constexpr auto mono = Vst::SpeakerArr::kMono;

// The refused rows break one of these: one bus each way, pointers that are there, or equal layouts
// on both sides. The two accepted rows show that mono and stereo still pass.
const ArrangementCase arrangementCases[] = {
    { "TwoOutputBuses", { stereo }, { stereo, stereo }, 1, 2, false, false, kResultFalse },
    { "TwoInputBuses", { stereo, stereo }, { stereo }, 2, 1, false, false, kResultFalse },
    { "NullArrangementsWithCounts", {}, {}, 1, 1, true, true, kResultFalse },
    { "NullOutputArrangements", { stereo }, {}, 1, 1, false, true, kResultFalse },
    { "NegativeInputCount", { stereo }, { stereo }, -1, 1, false, false, kResultFalse },
    { "NegativeOutputCount", { stereo }, { stereo }, 1, INT_MIN, false, false, kResultFalse },
    { "MonoToStereo", { mono }, { stereo }, 1, 1, false, false, kResultFalse },
    { "Mono", { mono }, { mono }, 1, 1, false, false, kResultTrue },
    { "Stereo", { stereo }, { stereo }, 1, 1, false, false, kResultTrue },
};

class HostileArrangementCall : public testing::TestWithParam<ArrangementCase>
{
};
} // namespace

TEST_P (HostileArrangementCall, OnlySupportedLayoutsAreAccepted)
{
    const auto c = GetParam();

    expectInChildProcess ([c] (Findings& findings)
    {
        PluginInstance plugin;
        // Local copies, because the captured case is const inside the lambda while
        // setBusArrangements takes pointers to non-const.
        auto inputs = c.inputs, outputs = c.outputs;
        const auto result = plugin.processor()->setBusArrangements (c.nullInputs ? nullptr : inputs.data(), c.numInputs,
                                                                   c.nullOutputs ? nullptr : outputs.data(), c.numOutputs);
        findings.expect (result == c.expected, "setBusArrangements answered " + std::to_string (result));

        // Starting from 0, which is neither mono nor stereo, makes a query that writes nothing
        // fail the check below.
        Vst::SpeakerArrangement input = 0, output = 0;
        plugin.processor()->getBusArrangement (Vst::kInput, 0, input);
        plugin.processor()->getBusArrangement (Vst::kOutput, 0, output);
        // Checked after refused calls too: a refusal must not leave one side changed and the other
        // not.
        findings.expect (input == output && (input == mono || input == stereo), "the layout is no supported one");

        Channels out;
        findings.expect (plugin.startProcessing (48000.0, 512) == kResultOk, "the start failed");
        // The block has as many channels as the layout now in force, 1 for mono or 2 for stereo,
        // and its 64 samples stay within the announced 512.
        findings.expect (plugin.process (testChannels ((int) Vst::SpeakerArr::getChannelCount (input), 64), out) == kResultTrue,
                         "processing failed");
    });
}

INSTANTIATE_TEST_SUITE_P (Calls, HostileArrangementCall, testing::ValuesIn (arrangementCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
/** A message whose attribute list is missing. */
class BareMessage : public HostObject<Vst::IMessage>
{
public:
    explicit BareMessage (std::string id) : messageId (std::move (id)) {}

    FIDString PLUGIN_API getMessageID() override { return messageId.c_str(); }
    void PLUGIN_API setMessageID (FIDString) override {}
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }

private:
    // Owned here so that the pointer from getMessageID stays valid for as long as the message
    // lives.
    std::string messageId;
};

/** The peer a controller is connected to, which keeps the number the controller sends as
    its address. */
class RecordingPeer : public HostObject<Vst::IConnectionPoint>
{
public:
    tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override { return kResultOk; }

    // Messages without attributes or without this key leave address as it was; the answer is
    // kResultOk either way.
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        if (message != nullptr && message->getAttributes() != nullptr)
            message->getAttributes()->getInt ("JuceVST3EditController", address);

        return kResultOk;
    }

    // Stays 0 until a controller announces itself, so the tests read 0 as no announcement.
    int64 address = 0;
};

/** A controller of the module, initialised and connected to a recording peer, and the
    address it announced. */
struct LoneController
{
    LoneController()
    {
        auto& factory = *Module::shared().factory();
        TUID controllerId {};
        void* created = nullptr;

        // Needed only to ask the component for its controller's class ID; it is gone again when
        // the constructor ends.
        PluginInstance probe (Connection::noController);
        probe.component()->getControllerClassId (controllerId);
        factory.createInstance (controllerId, Vst::IEditController::iid, &created);
        controller = owned (static_cast<Vst::IEditController*> (created));
        controller->initialize (Module::shared().host());
        // Comes after initialize, and the peer already exists by then, as member initialisers run
        // before the constructor's body. The announcement is expected to reach the peer through
        // this connection.
        FUnknownPtr<Vst::IConnectionPoint> (controller)->connect (peer);
    }

    ~LoneController() { release(); }

    // Undoes the constructor in reverse: disconnect, terminate, then drop the reference. Clearing
    // the pointer makes a second call, such as the destructor's after an explicit release, do
    // nothing.
    void release()
    {
        if (controller == nullptr)
            return;

        FUnknownPtr<Vst::IConnectionPoint> (controller)->disconnect (peer);
        controller->terminate();
        controller = nullptr;
    }

    IPtr<RecordingPeer> peer = owned (new RecordingPeer());
    IPtr<Vst::IEditController> controller;
};

// Plays the controller's part in the handshake with any number as the address. The same string
// serves as message ID and attribute key, matching what RecordingPeer reads.
tresult sendAddress (Vst::IComponent& component, int64 address)
{
    auto message = owned (new Message());
    message->setMessageID ("JuceVST3EditController");
    message->getAttributes()->setInt ("JuceVST3EditController", address);
    return FUnknownPtr<Vst::IConnectionPoint> (&component)->notify (message);
}

/** The component still processes as a fresh instance does. */
void expectProcessesNormally (PluginInstance& plugin, Findings& findings)
{
    // The plug-in passed in must be fresh, with default values and no audio processed yet, because
    // the reference starts from there.
    PluginInstance reference (Connection::noController);
    plugin.startProcessing (48000.0, 512);
    reference.startProcessing (48000.0, 512);

    Channels output, expected;
    const auto block = testChannels (2, 512);
    plugin.process (block, output);
    reference.process (block, expected);
    findings.expect (sameChannels (output, expected), "the instance no longer processes as it should");
}
} // namespace

TEST (HostileCall, QueriesWithNullPointersAreInvalidArguments)
{
    expectInChildProcess ([] (Findings& findings)
    {
        PluginInstance plugin;
        // Each object is asked through its own FUnknown, since one plug-in can implement
        // queryInterface separately for each of them.
        const std::pair<const char*, FUnknown*> objects[] = {
            { "factory", Module::shared().factory() },
            { "component", plugin.component() },
            { "processor", plugin.processor() },
            { "controller", plugin.controller() },
        };

        for (const auto& [name, object] : objects)
        {
            findings.expect (object->queryInterface (FUnknown::iid, nullptr) == kInvalidArgument,
                             std::string (name) + ": a null result pointer was not refused");

            // A junk value that is never dereferenced. It shows whether the call wrote null to the
            // result, and && makes sure it is read after the call.
            void* obj = reinterpret_cast<void*> (0x1);
            findings.expect (object->queryInterface (nullptr, &obj) == kInvalidArgument && obj == nullptr,
                             std::string (name) + ": a null interface ID was not refused");
        }
    });
}

TEST (HostileCall, MessagesWithoutAttributesAreIgnored)
{
    expectInChildProcess ([] (Findings& findings)
    {
        // Made without a controller, so the bare messages are the only ones this component gets.
        PluginInstance plugin (Connection::noController);
        LoneController lone;

        // The first ID is the one that announces a controller, where a reader would go straight
        // for the attributes; the second is a different kind of message.
        for (const auto* id : { "JuceVST3EditController", "TextMessage" })
        {
            FUnknownPtr<Vst::IConnectionPoint> (plugin.component())->notify (owned (new BareMessage (id)));
            FUnknownPtr<Vst::IConnectionPoint> (lone.controller)->notify (owned (new BareMessage (id)));
        }

        expectProcessesNormally (plugin, findings);
    });
}

TEST (HostileCall, AddressesOfNoLiveControllerAreIgnored)
{
    expectInChildProcess ([] (Findings& findings)
    {
        int64 deadAddress = 0;

        {
            LoneController gone;
            // The number is copied out before the scope ends; the controller is then disconnected,
            // terminated and released, and the address points to nothing alive.
            deadAddress = gone.peer->address;
        }

        // Without this, a controller that announced nothing would turn the third round below into
        // a test of address 0.
        findings.expect (deadAddress != 0, "the controller announced no address");

        // A number from another process, and the address of a controller that was released.
        for (const auto address : { (int64) 0x1234, (int64) -1, deadAddress })
        {
            // A new instance for each address, so one round cannot hide or cause the failure of
            // another.
            PluginInstance plugin (Connection::noController);
            sendAddress (*plugin.component(), address);
            expectProcessesNormally (plugin, findings);
        }
    });
}

// The counterpart of the test above: ignoring every address would pass there but fail here. The
// controller has no parameters until a component learns its address, then it shows all four.
TEST (HostileCall, AddressOfALiveControllerStillConnects)
{
    LoneController lone;
    ASSERT_NE (0, lone.peer->address);
    EXPECT_EQ (0, lone.controller->getParameterCount());

    PluginInstance plugin (Connection::noController);
    sendAddress (*plugin.component(), lone.peer->address);
    EXPECT_EQ (4, lone.controller->getParameterCount());
}

//==============================================================================
TEST (HostileEditor, ViewThatOutlivesItsInstanceIsRemovedSafely)
{
    expectInChildProcess ([] (Findings& findings)
    {
        // Held by pointer so that the instance can be destroyed while the view is still
        // referenced.
        auto plugin = std::make_unique<PluginInstance>();
        auto view = owned (plugin->controller()->createView (Vst::ViewType::kEditor));
        findings.expect (view != nullptr, "createView gave no view");

        // A failed expectation only records text and the case runs on, so the null view has to be
        // left out by hand. The finding is still reported.
        if (view == nullptr)
            return;

        // The host terminates and releases the whole instance first.
        findings.expect (plugin->shutDown(), "the instance did not shut down");
        plugin.reset();

        findings.expect (view->removed() == kResultOk, "removed failed");
        // Drops the last reference held here, so the view's own clean-up also runs without its
        // instance.
        view = nullptr;
    });
}

TEST (HostileEditor, AbsurdSizesAreClamped)
{
    expectInChildProcess ([] (Findings& findings)
    {
        PluginInstance plugin;
        auto view = owned (plugin.controller()->createView (Vst::ViewType::kEditor));
        findings.expect (view != nullptr, "createView gave no view");

        if (view == nullptr)
            return;

        // The editor has a fixed size; near the top of the coordinates it moves back to keep it.
        ViewRect constrained { INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX };
        findings.expect (view->checkSizeConstraint (&constrained) == kResultTrue, "checkSizeConstraint failed");
        // Widened to 64 bits before subtracting, so a wrong answer cannot overflow. To be 800 wide
        // with right at most INT_MAX, 2147483647, left may be no more than 2147482847.
        findings.expect ((int64) constrained.right - constrained.left == 800 && (int64) constrained.bottom - constrained.top == 500,
                         "checkSizeConstraint gave " + std::to_string ((int64) constrained.right - constrained.left) + " x "
                             + std::to_string ((int64) constrained.bottom - constrained.top));

        // Widths that break 32-bit arithmetic or are negative: the first rectangle is 4294967295
        // wide, the second -200, the third -4294967295. In 32 bits the first would wrap to -1 and
        // the third to 1.
        for (auto rect : { ViewRect { INT_MIN, INT_MIN, INT_MAX, INT_MAX }, ViewRect { 100, 100, -100, -100 },
                           ViewRect { INT_MAX, INT_MAX, INT_MIN, INT_MIN } })
        {
            // The call has to succeed and the size be corrected, so the size is read back from the
            // view and not from the rectangle passed in.
            findings.expect (view->onSize (&rect) == kResultTrue, "onSize failed");

            ViewRect size {};
            view->getSize (&size);
            findings.expect (size.getWidth() >= 0 && size.getWidth() <= 32767 && size.getHeight() >= 0
                                 && size.getHeight() <= 32767,
                             "the view took a size no window can have");
        }

        view->removed();
    });
}

//==============================================================================
namespace
{
/** The audio of a well-behaved instance for the released host's block. */
Channels wellBehavedOutput (const Channels& block)
{
    // Uses the shared module and is destroyed before returning, so this has to be called while
    // that module is still loaded.
    PluginInstance reference;
    reference.startProcessing (48000.0, 512);
    Channels output;
    reference.process (block, output);
    return output;
}
} // namespace

TEST (HostileRelease, ReleasedHostsSequenceIsHeardAndSurvivesTheUnload)
{
    expectInChildProcess ([] (Findings& findings)
    {
        const auto block = testChannels (2, 512);
        // Computed first, because the reference instance cannot be made once the shared module is
        // unloaded below.
        const auto expected = wellBehavedOutput (block);

        // The released host's dlclose must be the last one for the module to be unmapped.
        Module::shared().unload();
        Module module (Module::defaultPath());
        findings.expect (module.error().empty(), "the module did not load: " + module.error());

        auto& factory = *module.factory();
        void* created = nullptr;
        factory.createInstance (classIdAt (factory, 0).data(), Vst::IComponent::iid, &created);
        auto* component = static_cast<Vst::IComponent*> (created); // never released, as the host leaks it
        component->initialize (module.host());

        TUID controllerId {};
        component->getControllerClassId (controllerId);
        // Cleared so that it cannot still hold the component's pointer if the next creation writes
        // nothing.
        created = nullptr;
        factory.createInstance (controllerId, Vst::IEditController::iid, &created);
        auto controller = owned (static_cast<Vst::IEditController*> (created));
        controller->initialize (module.host());

        // No connect, setupProcessing twice, no activateBus.
        IPtr<Vst::IAudioProcessor> processor = FUnknownPtr<Vst::IAudioProcessor> (component);
        // The same 48000 Hz and 512 samples as in wellBehavedOutput; otherwise the two outputs
        // would not be comparable.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        processor->setupProcessing (setup);
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);

        // numInputs and numOutputs carry the channel count, with one stereo bus each way.
        HostCall call (block, nullptr);
        call.data.numInputs = call.data.numOutputs = 2;
        findings.expect (processor->process (call.data) == kResultTrue, "process failed");
        findings.expect (sameChannels (call.outputs, expected), "the host did not hear the plug-in");

        processor->setProcessing (false);
        component->setActive (false);
        // The references to the processor and the controller are dropped while the module is still
        // loaded, since releasing them runs its code. Only the component's reference is left over.
        processor = nullptr;
        controller->terminate();
        controller = nullptr;

        // The factory is released and ModuleExit called, and the library closed, with the
        // component still alive and its threads running.
        findings.expect (module.unload(), "ModuleExit or dlclose failed");
        // Gives the threads left behind time to run after the close. If their code were no longer
        // mapped, the crash would end the child with something other than exit code 0.
        std::this_thread::sleep_for (std::chrono::seconds (1));
    });
}

#ifndef _WIN32
TEST (HostileRelease, ModuleWhoseInstancesAreAllReleasedStillUnloads)
{
    expectInChildProcess ([] (Findings& findings)
    {
        // The shared module holds the same library open, which alone would keep it loaded and fail
        // the check at the end.
        Module::shared().unload();
        const auto path = Module::defaultPath();

        {
            Module module (path);
            // Declared after the module, so it is destroyed first and its clean-up still finds the
            // code loaded.
            PluginInstance plugin (module);
            plugin.startProcessing (48000.0, 512);
            Channels output;
            plugin.process (testChannels (2, 64), output);
        }

        // With RTLD_NOLOAD, dlopen loads nothing: it gives a handle only if the library is still
        // in the process, so null means it was unloaded.
        findings.expect (dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr, "the module stayed loaded");
    });
}
#endif
