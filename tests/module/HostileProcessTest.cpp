/*
 * Runs two plug-in instances side by side, one sent an irregular call and one the valid
 * equivalent, and compares their samples and, in several tests, their saved states, so no expected
 * audio is stored. The tests of block lengths run inside expectInChildProcess and report through a
 * Findings object; the others use gtest's macros directly. Both instances need the same signal in
 * the same order, because parameter ramps carry over from block to block. A refused call is
 * therefore followed by an ordinary block, where any trace it left would show.
 */
#include "HostCall.h"
#include "HostileHost.h"
#include "QuendrixIds.h"

#include "common/FloatCompare.h"
#include "common/TestSignals.h"
#include "dsp/kernels/FloatingPointMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace hostile;

/*
    Audio calls that bend the VST3 rules, each compared with a well-behaved instance fed the
    valid calls a careful host would have made instead: blocks longer than the announced
    maximum, refused setups that the host ignores, a negative length, non-finite parameter
    values, buffers of the wrong sample size, and threads in foreign floating-point modes.
*/
namespace
{
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

/** Automation for block number `index` of `length` samples: every parameter moves, at the
    start, inside and at the end of the block, so that ramps run across slice borders. */
Points automationFor (size_t index, int32 length)
{
    // Each block shifts the values by 0.1, so consecutive blocks ask for new targets. Index 2 with
    // 512 samples gives bit depth 0.4 at sample 0, mix 0.7 at 170, gain 0.35 at 341 and bit depth
    // 0.55 at 511. An index above 6 would push the last bit depth past 1, the top of VST3's
    // normalised range.
    const auto step = 0.1 * (double) index;
    return { { QuendrixIds::bitDepth, 0.2 + step, 0 },
             { QuendrixIds::mix, 0.9 - step, length / 3 },
             { QuendrixIds::gain, 0.15 + step, (2 * length) / 3 },
             { QuendrixIds::bitDepth, 0.35 + step, length - 1 } };
}

// One host: the setup it announces, whether the module must accept it, the setup the reference
// runs with, and the block lengths sent regardless of the announced maximum.
struct BlockCase
{
    const char* name;
    double sampleRate;
    int32 maxBlock;
    int32 processMode;
    bool setupAccepted;

    // The setup the module works with (its own when it refused the host's), which a
    // well-behaved host would have announced, and whose maximum it would have kept to.
    double workingRate;
    int32 workingMaxBlock;

    std::vector<int32> blocks;
};

// gtest finds this overload by argument-dependent lookup; without it a failure would print the
// parameter as raw bytes.
void PrintTo (const BlockCase& c, std::ostream* out)
{
    *out << c.name;
}

// JUCE's wrapper starts with 44.1 kHz and 1024 samples until a setup is accepted.
constexpr double initialRate = 44100.0;
constexpr int32 initialMaxBlock = 1024;

// An accepted row repeats the announced rate and maximum as the working ones; a refused row gives
// the initial pair, so the 2048 samples after a maximum of 0 need at least two valid calls of up
// to 1024. The rates bracket the accepted range: 1 Hz and 10 MHz pass, 0.5 Hz and 20 MHz do not.
// If the module's limits change, setupAccepted and the working values must change together.
const BlockCase blockCases[] = {
    { "TwiceTheAnnouncedMaximum", 48000.0, 512, Vst::kRealtime, true, 48000.0, 512, { 1024, 1024, 256 } },
    { "OneSampleOverTheMaximum", 48000.0, 512, Vst::kRealtime, true, 48000.0, 512, { 513, 513, 513 } },
    { "OneSecondInOneOfflineBlock", 48000.0, 512, Vst::kOffline, true, 48000.0, 512, { 48000 } },
    { "MaximumOfOne", 48000.0, 1, Vst::kRealtime, true, 48000.0, 1, { 512, 64 } },
    { "MaximumOfZero", 48000.0, 0, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512, 512, 2048 } },
    { "MaximumOfMinusOne", 48000.0, -1, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512, 512 } },
    { "RateNaN", nan, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512, 512 } },
    { "RateInfinite", infinity, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512, 512 } },
    { "RateMinusInfinite", -infinity, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "RateOf1e12", 1.0e12, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512, 512 } },
    { "RateOf1e300", 1.0e300, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "RateOf20MHz", 2.0e7, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "RateOfHalfAHertz", 0.5, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "RateOfZero", 0.0, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "NegativeRate", -48000.0, 512, Vst::kRealtime, false, initialRate, initialMaxBlock, { 512 } },
    { "RateOfOneHertz", 1.0, 512, Vst::kRealtime, true, 1.0, 512, { 512, 512 } },
    { "RateOf10MHz", 1.0e7, 512, Vst::kRealtime, true, 1.0e7, 512, { 512, 512 } },
};

class HostileBlockCall : public testing::TestWithParam<BlockCase>
{
};

// Matching the reference does not show that the samples are finite, so the output is also checked
// on its own. Empty channels count as finite.
bool allFinite (const Channels& channels)
{
    for (const auto& channel : channels)
        for (const auto sample : channel)
            if (! std::isfinite (sample))
                return false;

    return true;
}
} // namespace

TEST_P (HostileBlockCall, ProcessesAsTheValidCallsWould)
{
    const auto c = GetParam();

    expectInChildProcess ([c] (Findings& findings)
    {
        PluginInstance hostile, reference;
        // With carryOn the instance goes on after a refused setup, like a host that ignores the
        // answer. The refused rows must answer kResultFalse and still process every block.
        const auto setupResult = hostile.startProcessing (c.sampleRate, c.maxBlock, c.processMode,
                                                          PluginInstance::OnRefusedSetup::carryOn);
        findings.expect (setupResult == (c.setupAccepted ? kResultOk : kResultFalse),
                         "setupProcessing answered " + std::to_string (setupResult));
        findings.expect (reference.startProcessing (c.workingRate, c.workingMaxBlock, c.processMode) == kResultOk,
                         "the reference did not start");

        const auto signal = testChannels (2, std::accumulate (c.blocks.begin(), c.blocks.end(), 0));
        size_t position = 0;

        for (size_t index = 0; index < c.blocks.size(); ++index)
        {
            const auto length = c.blocks[index];
            const auto block = samplesOf (signal, position, (size_t) length);
            // The offsets count from the start of the whole block, and the reference gets the
            // plain points because each valid call needs offsets of its own. With 1024 samples and
            // a maximum of 512 the points lie at 0, 341, 682 and 1023; the last two belong to the
            // second slice, at 170 and 511.
            const auto points = automationFor (index, length);
            const auto label = "block " + std::to_string (index);

            Channels output, expected;
            findings.expect (hostile.process (block, output, changesOf (points)) == kResultTrue, label + " failed");
            findings.expect (processInSlices (reference, block, points, c.workingMaxBlock, expected) == kResultTrue,
                             label + " failed in the reference");
            findings.expect (sameChannels (output, expected), label + " differs from the valid calls");
            findings.expect (allFinite (output), label + " is not finite");
            position += (size_t) length;
        }

        // Equal audio could hide a wrongly stored parameter, above all the bit depth, whose last
        // change comes at the final sample of the block, so the saved states must agree too.
        findings.expect (hostile.getState() == reference.getState(), "the states differ");
    });
}

INSTANTIATE_TEST_SUITE_P (Calls, HostileBlockCall, testing::ValuesIn (blockCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Lowers the maximum from 512 to 128 between two blocks without deactivating, then keeps sending
// 512 samples. The reference never gets the lowered setup; it is given the same audio through
// processInSlices with 128 as the limit.
TEST (HostileBlock, MaximumLoweredWhileActiveSlicesTheLaterBlocks)
{
    expectInChildProcess ([] (Findings& findings)
    {
        PluginInstance hostile, reference;
        findings.expect (hostile.startProcessing (48000.0, 512) == kResultOk, "the start failed");
        findings.expect (reference.startProcessing (48000.0, 512) == kResultOk, "the reference did not start");

        const auto signal = testChannels (2, 2048);
        Channels output, expected;
        hostile.process (samplesOf (signal, 0, 512), output, changesOf (automationFor (0, 512)));
        reference.process (samplesOf (signal, 0, 512), expected, changesOf (automationFor (0, 512)));

        // JUCE's wrapper takes a new setup while active; the blocks go on at 512.
        Vst::ProcessSetup lowered { Vst::kRealtime, Vst::kSample32, 128, 48000.0 };
        findings.expect (hostile.processor()->setupProcessing (lowered) == kResultOk, "the lowered setup failed");

        // Starts at 1, as block 0 was used up before the setup changed. In slices of 128 the
        // points at 0, 170, 341 and 511 fall one into each slice, at offsets 0, 42, 85 and 127.
        for (size_t index = 1; index < 4; ++index)
        {
            const auto block = samplesOf (signal, 512 * index, 512);
            hostile.process (block, output, changesOf (automationFor (index, 512)));
            processInSlices (reference, block, automationFor (index, 512), 128, expected);
            findings.expect (sameChannels (output, expected), "block " + std::to_string (index) + " differs");
        }
    });
}

TEST (HostileBlock, NegativeLengthIsRefusedAndTouchesNothing)
{
    expectInChildProcess ([] (Findings& findings)
    {
        PluginInstance hostile, reference;
        hostile.startProcessing (48000.0, 512);
        reference.startProcessing (48000.0, 512);

        const auto signal = testChannels (2, 1024);
        const auto first = samplesOf (signal, 0, 512), second = samplesOf (signal, 512, 512);
        Channels output, expected;
        hostile.process (first, output, changesOf (automationFor (0, 512)));
        reference.process (first, expected, changesOf (automationFor (0, 512)));

        // These values differ from block 0's: the bit depth ends at 0.65 instead of 0.35. Had the
        // refused call applied them, the next block, which brings no changes, would differ from
        // the reference.
        const auto changes = changesOf (automationFor (3, 512));
        HostCall call (second, changes);
        call.data.numSamples = -1;
        findings.expect (hostile.processor()->process (call.data) == kInvalidArgument, "a length of -1 was not refused");
        findings.expect (call.outputs == Channels (2, std::vector<float> (512, PluginInstance::unwrittenMarker)),
                         "the outputs were written");

        hostile.process (second, output);
        reference.process (second, expected);
        findings.expect (sameChannels (output, expected), "the refused call changed the next block");
    });
}

//==============================================================================
namespace
{
struct ValueCase
{
    const char* name;
    Points points;
};

void PrintTo (const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

// In NaNAfterAFiniteValue the 0.3 at sample 0 must have no effect either: the reference gets no
// changes at all in that block, so the mix has to stay at the 0.6 set one block earlier. Offsets
// 100 and 200 put a NaN inside the 512-sample block as well as at its start.
const ValueCase valueCases[] = {
    { "NaNBitDepth", { { QuendrixIds::bitDepth, nan, 0 } } },
    { "NaNVolume", { { QuendrixIds::gain, nan, 0 } } },
    { "NaNMix", { { QuendrixIds::mix, nan, 100 } } },
    { "NaNBypass", { { QuendrixIds::bypass, nan, 0 } } },
    { "NaNAfterAFiniteValue", { { QuendrixIds::mix, 0.3, 0 }, { QuendrixIds::mix, nan, 200 } } },
    { "NaNForEveryParameter", { { QuendrixIds::bitDepth, nan, 0 }, { QuendrixIds::gain, nan, 0 }, { QuendrixIds::mix, nan, 0 } } },
};

class HostileValuePoint : public testing::TestWithParam<ValueCase>
{
};
} // namespace

// Block 0 gives both instances the same settings, block 1 sends the NaN points to the hostile one
// only, and blocks 2 and 3 bring no changes. A NaN that reached a stored value or a ramp could
// still show in those later blocks.
TEST_P (HostileValuePoint, NaNPointsLeaveTheValuesAsTheyWere)
{
    PluginInstance hostile, reference;
    ASSERT_EQ (kResultOk, hostile.startProcessing (48000.0, 512));
    ASSERT_EQ (kResultOk, reference.startProcessing (48000.0, 512));

    const auto signal = testChannels (2, 4 * 512);
    const Points settings { { QuendrixIds::bitDepth, 0.4, 0 }, { QuendrixIds::gain, 0.3, 0 }, { QuendrixIds::mix, 0.6, 0 } };

    for (size_t index = 0; index < 4; ++index)
    {
        const auto block = samplesOf (signal, 512 * index, 512);
        const auto hostileChanges = index == 0 ? changesOf (settings) : index == 1 ? changesOf (GetParam().points) : nullptr;
        const auto referenceChanges = index == 0 ? changesOf (settings) : nullptr;

        Channels output, expected;
        ASSERT_EQ (kResultTrue, hostile.process (block, output, hostileChanges));
        ASSERT_EQ (kResultTrue, reference.process (block, expected, referenceChanges));
        EXPECT_TRUE (sameChannels (output, expected)) << "block " << index;
    }

    const auto state = hostile.getState();
    EXPECT_EQ (reference.getState(), state);
    EXPECT_EQ (std::string::npos, std::string (state.begin(), state.end()).find ("nan"));
}

INSTANTIATE_TEST_SUITE_P (Calls, HostileValuePoint, testing::ValuesIn (valueCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (HostileValue, SampleSizeOtherThanTheSetUpOneIsRefusedAndWritesNothing)
{
    PluginInstance hostile, reference;
    Vst::ProcessSetup doubles { Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
    EXPECT_EQ (kResultFalse, hostile.processor()->setupProcessing (doubles));
    ASSERT_EQ (kResultOk, hostile.startProcessing (48000.0, 512));
    ASSERT_EQ (kResultOk, reference.startProcessing (48000.0, 512));

    // The host goes on with 64-bit buffers all the same.
    const auto signal = testChannels (2, 1024);
    std::vector<std::vector<double>> inputs (2), outputs (2, std::vector<double> (512, -1.0));
    std::vector<double*> inputPointers, outputPointers;

    for (size_t c = 0; c < 2; ++c)
    {
        inputs[c].assign (signal[c].begin(), signal[c].begin() + 512);
        inputPointers.push_back (inputs[c].data());
        outputPointers.push_back (outputs[c].data());
    }

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    // The SDK keeps channelBuffers32 and channelBuffers64 in one union, so only symbolicSampleSize
    // tells the plug-in how to read these pointers. Taken as float buffers, they would give wrong
    // samples, and 512 floats would overwrite the first half of each output.
    inputBus.channelBuffers64 = inputPointers.data();
    outputBus.channelBuffers64 = outputPointers.data();

    // The refused call carries automation as well, which must be dropped with it, as the reference
    // is never given these points.
    const auto changes = changesOf (automationFor (0, 512));
    Vst::ProcessData data;
    data.symbolicSampleSize = Vst::kSample64;
    data.numSamples = 512;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;

    EXPECT_EQ (kResultFalse, hostile.processor()->process (data));
    EXPECT_EQ (std::vector<std::vector<double>> (2, std::vector<double> (512, -1.0)), outputs);

    Channels output, expected;
    hostile.process (samplesOf (signal, 512, 512), output);
    reference.process (samplesOf (signal, 512, 512), expected);
    EXPECT_TRUE (sameChannels (output, expected));
}

//==============================================================================
namespace
{
/** One floating-point mode a host's thread may have when it calls process. */
struct ModeCase
{
    const char* name;
    FloatingPointMode::Word mode;
#if defined(__x86_64__)
    unsigned short x87 = FloatingPointMode::x87Processing;
#endif
};

void PrintTo (const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

#if defined(__x86_64__)
// The x86 rows all build on masked, and restoreThreadMode returns to it. The bits of down and up
// together make towardZero: 0x2000 | 0x4000 is 0x6000.
constexpr FloatingPointMode::Word masked = 0x1f80, flush = FloatingPointMode::flushDenormals;
constexpr FloatingPointMode::Word down = 0x2000, up = 0x4000, towardZero = 0x6000;

// ExceptionsUnmasked clears three mask bits, turning 0x1f80 into 0x1900, so an invalid operation
// inside process would trap unless the plug-in set a mode of its own first. Rows that give no
// third value keep the x87 word used for processing.
const ModeCase modeCases[] = {
    // The processing mode itself, as most hosts' audio threads have it: nothing to change.
    { "FlushToZeroAndDenormalsAreZero", masked | flush },
    { "RoundDown", masked | down },
    { "RoundUp", masked | up },
    { "RoundTowardZero", masked | towardZero },
    { "RoundUpWithFlushToZero", masked | up | flush },
    { "FlushToZeroOnly", masked | 0x8000 },
    { "DenormalsAreZeroOnly", masked | 0x0040 },
    // Invalid operation, division by zero and overflow trap in the host's own code.
    { "ExceptionsUnmasked", masked & ~(0x0080u | 0x0200u | 0x0400u) },
    { "X87SinglePrecision", masked, 0x007f },
    { "X87DoublePrecision", masked, 0x027f },
    { "X87RoundDown", masked, 0x077f },
    { "X87RoundTowardZero", masked | towardZero, 0x0f7f },
};

void setThreadMode (const ModeCase& c)
{
    FloatingPointMode::setX87 (c.x87);
    FloatingPointMode::set (c.mode);
}

// MXCSR also holds sticky exception flags that ordinary arithmetic sets, so the word is cut down
// to controlBits first. A rounded result inside process could otherwise pass for a changed mode.
bool threadHasMode (const ModeCase& c)
{
    return (FloatingPointMode::get() & FloatingPointMode::controlBits) == c.mode && FloatingPointMode::getX87() == c.x87;
}

void restoreThreadMode()
{
    FloatingPointMode::set (masked);
    FloatingPointMode::setX87 (FloatingPointMode::x87Processing);
}
#elif defined(__aarch64__)
constexpr FloatingPointMode::Word up = 1u << 22, down = 2u << 22, towardZero = 3u << 22;
constexpr FloatingPointMode::Word flush = FloatingPointMode::flushDenormals, defaultNaN = 1u << 25;

const ModeCase modeCases[] = {
    { "FlushToZero", flush },
    { "RoundUp", up },
    { "RoundDown", down },
    { "RoundTowardZero", towardZero },
    { "RoundDownWithFlushToZero", down | flush },
    { "DefaultNaN", defaultNaN },
};

void setThreadMode (const ModeCase& c) { FloatingPointMode::set (c.mode); }
bool threadHasMode (const ModeCase& c) { return FloatingPointMode::get() == c.mode; }
void restoreThreadMode() { FloatingPointMode::set (0); }
#endif

class HostileFloatingPointMode : public testing::TestWithParam<ModeCase>
{
};
} // namespace

TEST_P (HostileFloatingPointMode, ModeOfTheHostsThreadChangesNoSampleAndIsGivenBack)
{
    const auto& c = GetParam();
    PluginInstance hostile, reference;
    ASSERT_EQ (kResultOk, hostile.startProcessing (48000.0, 512));
    ASSERT_EQ (kResultOk, reference.startProcessing (48000.0, 512));

    // Values whose conversions round, ramps that start inside the blocks, and a signal
    // with denormal-sized and huge samples.
    const Points settings[] = { { { QuendrixIds::bitDepth, 0.33713, 0 }, { QuendrixIds::gain, 0.41117, 7 }, { QuendrixIds::mix, 0.77731, 300 } },
                                {},
                                { { QuendrixIds::mix, 0.12345, 100 }, { QuendrixIds::gain, 0.98765, 400 } },
                                {} };
    auto signal = testChannels (2, 4 * 512);
    // Both values are below the smallest normal float, about 1.18e-38, so a flushing mode can turn
    // them into zero. The first lies in block 0, the second in block 1 at offset 188.
    signal[0][5] = 1.0e-41f;
    signal[1][700] = -3.0e-39f;

    for (size_t index = 0; index < 4; ++index)
    {
        const auto block = samplesOf (signal, 512 * index, 512);
        Channels output, expected;

        // Only changesOf and the hostile call run in the foreign mode, and modeKept has to be read
        // before the restore overwrites the registers. The reference and the comparisons come
        // after the restore, since they would otherwise be computed in the same foreign mode and
        // could hide a difference.
        setThreadMode (c);
        const auto result = hostile.process (block, output, changesOf (settings[index]));
        const auto modeKept = threadHasMode (c);
        restoreThreadMode();

        // Checked only now, because a failing ASSERT returns from the test at once and would leave
        // the thread in the foreign mode for the tests that follow.
        ASSERT_EQ (kResultTrue, result);
        EXPECT_TRUE (modeKept) << "the host's mode was not given back";
        ASSERT_EQ (kResultTrue, reference.process (block, expected, changesOf (settings[index])));
        EXPECT_TRUE (sameChannels (output, expected)) << "block " << index;
    }

    EXPECT_EQ (reference.getState(), hostile.getState());
}

INSTANTIATE_TEST_SUITE_P (Modes, HostileFloatingPointMode, testing::ValuesIn (modeCases),
                          [] (const auto& info) { return std::string (info.param.name); });
