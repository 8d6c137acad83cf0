#include "StateBlobs.h"

#include "common/TestSignals.h"

#include <chrono>
#include <climits>
#include <future>
#include <cmath>
#include <optional>
#include <random>
#include <tuple>

namespace
{
// A processor as a host has it when it restores a project into a running instance: every
// parameter touched once (so each has notified its listeners before) and saved once.
struct UsedProcessor
{
    UsedProcessor()
    {
        setValues (processor, start);
        save (processor);
    }

    static constexpr Values start { 25.0f, 6.0f, 100.0f };
    Processor processor;
};

std::unique_ptr<juce::XmlElement> parseSaved (Processor& processor)
{
    return juce::parseXML (juce::String (textOf (save (processor))));
}

std::string singleLine (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

// After a restore, moving a parameter must write into the child it is bound to: the last
// direct child that carries its ID, whatever that child's tag. Everything else in the tree
// stays as it was.
void expectEachParameterBoundToLastChildWithItsId (Processor& processor)
{
    const auto before = parseSaved (processor);
    setValues (processor, { 30.0f, 10.0f, 20.0f });
    const auto after = parseSaved (processor);
    ASSERT_NE (before, nullptr);
    ASSERT_NE (after, nullptr);

    const std::pair<const char*, const char*> movedTexts[] = {
        { "bitDepthCrush", "30.0" }, { "bitCrushGain", "10.0" }, { "bitCrushMix", "20.0" }
    };

    auto expected = std::make_unique<juce::XmlElement> (*before);

    for (const auto& [id, text] : movedTexts)
    {
        juce::XmlElement* bound = nullptr;

        for (auto* child : expected->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                bound = child;

        ASSERT_NE (bound, nullptr) << id << " has no child";
        bound->setAttribute ("value", text);
    }

    EXPECT_TRUE (after->isEquivalentTo (expected.get(), false))
        << "saved:    " << singleLine (*after) << "\nexpected: " << singleLine (*expected);
}

//==============================================================================
TEST (StateSave, WorkedExampleByteForByte)
{
    Processor processor;
    setValues (processor, { 50.0f, 12.0f, 100.0f });

    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>"
                             "<PARAM id=\"bitCrushGain\" value=\"12.0\"/>"
                             "<PARAM id=\"bitCrushMix\" value=\"100.0\"/>"
                             "<PARAM id=\"bitDepthCrush\" value=\"50.0\"/></PARAMETERS>";
    ASSERT_EQ (text.size(), 182u);

    Bytes expected { 0x56, 0x43, 0x32, 0x21, 0xB6, 0x00, 0x00, 0x00 };
    expected.insert (expected.end(), text.begin(), text.end());
    expected.push_back (0);

    // Whatever the host's block held before is replaced, and the block is trimmed to the blob.
    juce::MemoryBlock block (1000);
    block.fillWith (0xEE);
    processor.getStateInformation (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    EXPECT_EQ (Bytes (data, data + block.getSize()), expected);
    EXPECT_EQ (block.getSize(), 191u);

    EXPECT_EQ (save (processor), expected);
}

TEST (StateSave, FreshInstanceWritesDefaultsInIdOrder)
{
    Processor processor;
    const auto blob = save (processor);

    ASSERT_GE (blob.size(), 9u);
    EXPECT_EQ (readLittleEndian (blob, 0), xmlBlobMagic);
    EXPECT_EQ (readLittleEndian (blob, 4), blob.size() - 9);
    EXPECT_EQ (blob.back(), 0);
    EXPECT_EQ (textOf (blob), xmlDeclaration + parametersXml ("0.0", "100.0", "0.0"));
    EXPECT_EQ (save (processor), blob);
}

// No message loop runs here, so the value tree state's timer never copies values into the
// tree: a save must do that itself.
TEST (StateSave, SaveCarriesTheValueSetJustBefore)
{
    struct Step
    {
        const char* id;
        float value;
        std::string text;
    };

    const Step steps[] = {
        { ParameterIds::gain, 7.5f, parametersXml ("7.5", "100.0", "0.0") },
        { ParameterIds::mix, 0.0f, parametersXml ("7.5", "0.0", "0.0") },
        { ParameterIds::bitDepth, 100.0f, parametersXml ("7.5", "0.0", "100.0") },
        { ParameterIds::gain, 24.0f, parametersXml ("24.0", "0.0", "100.0") },
        { ParameterIds::gain, 0.0f, parametersXml ("0.0", "0.0", "100.0") },
        { ParameterIds::mix, 100.0f, parametersXml ("0.0", "100.0", "100.0") },
    };

    Processor processor;

    for (const auto& step : steps)
    {
        setPlainValue (processor, step.id, step.value);
        const auto blob = save (processor);
        EXPECT_EQ (textOf (blob), xmlDeclaration + step.text) << step.id << " = " << step.value;
        EXPECT_EQ (readLittleEndian (blob, 4), blob.size() - 9);
    }
}

//==============================================================================
// Values on the 0.01 grid, as a host or a knob leaves them, must survive a save and a
// restore bit for bit, both into the same instance after it moved and into a new one.
TEST (StateRoundTrip, GridValuesComeBackExactly)
{
    std::vector<Values> cases = { { 0.0f, 0.0f, 0.0f },        { 100.0f, 24.0f, 100.0f },
                                  { 0.01f, 0.01f, 0.01f },     { 99.99f, 23.99f, 99.99f },
                                  { 33.33f, 12.35f, 66.67f } };

    std::mt19937 random (20240517);
    std::uniform_int_distribution<int> percentSteps (0, 10000), gainSteps (0, 2400);

    while (cases.size() < 500)
        cases.push_back ({ (float) percentSteps (random) * 0.01f, (float) gainSteps (random) * 0.01f,
                           (float) percentSteps (random) * 0.01f });

    Processor processor;

    for (const auto& values : cases)
    {
        SCOPED_TRACE (testing::Message() << values.bitDepth << " / " << values.gain << " / " << values.mix);

        setValues (processor, values);
        const Values saved { plainValue (processor, ParameterIds::bitDepth),
                             plainValue (processor, ParameterIds::gain),
                             plainValue (processor, ParameterIds::mix) };
        std::vector<float> savedNormalised;

        for (auto* p : processor.getParameters())
            savedNormalised.push_back (p->getValue());

        const auto blob = save (processor);

        // Move every parameter to somewhere else on its range.
        setValues (processor, { std::fmod (saved.bitDepth + 37.0f, 100.0f),
                                std::fmod (saved.gain + 11.0f, 24.0f),
                                std::fmod (saved.mix + 53.0f, 100.0f) });
        ASSERT_NE (plainValue (processor, ParameterIds::bitDepth), saved.bitDepth);
        ASSERT_NE (plainValue (processor, ParameterIds::gain), saved.gain);
        ASSERT_NE (plainValue (processor, ParameterIds::mix), saved.mix);

        Processor fresh;

        for (auto* restored : { &processor, &fresh })
        {
            load (*restored, blob);
            EXPECT_EQ (plainValue (*restored, ParameterIds::bitDepth), saved.bitDepth);
            EXPECT_EQ (plainValue (*restored, ParameterIds::gain), saved.gain);
            EXPECT_EQ (plainValue (*restored, ParameterIds::mix), saved.mix);

            for (auto* p : restored->getParameters())
                EXPECT_EQ (p->getValue(), savedNormalised[(size_t) p->getParameterIndex()]);

            EXPECT_EQ (save (*restored), blob);
        }
    }
}

//==============================================================================
// A blob that cannot be used leaves everything as it was: values, the tree itself (not just
// an equal copy) and its content, and neither listeners nor the host hear of anything.
TEST (StateRestore, UnusableBlobsChangeNothing)
{
    for (const auto& c : rejectedCases())
    {
        SCOPED_TRACE (c.name);

        UsedProcessor used;
        auto& processor = used.processor;
        const auto blobBefore = save (processor);
        const auto treeBefore = processor.getValueTreeState().state;
        const auto xmlBefore = treeBefore.toXmlString();
        NotificationLog log (processor);

        processor.setStateInformation (c.nullPointer ? nullptr : c.bytes.data(),
                                       c.count.value_or ((int) c.bytes.size()));

        expectValues (processor, UsedProcessor::start);
        EXPECT_TRUE (processor.getValueTreeState().state == treeBefore);
        EXPECT_EQ (processor.getValueTreeState().state.toXmlString(), xmlBefore);
        EXPECT_TRUE (log.isEmpty());
        EXPECT_EQ (save (processor), blobBefore);
    }
}

//==============================================================================
using Heard = std::vector<std::string>;

struct AcceptedCase
{
    const char* name;
    Bytes bytes;
    Values values;
    Heard stateListener; // "id=value" as the value tree state's listeners hear it
    Heard host;          // parameter IDs as the processor's listeners hear them
    std::string saved;   // the next save's text after the declaration
};

// Restores into a used instance (25 / 6 / 100) and checks the values, the notifications,
// the next save and which children the parameters are bound to.
void checkAccepted (const AcceptedCase& c)
{
    SCOPED_TRACE (c.name);

    UsedProcessor used;
    auto& processor = used.processor;

    {
        NotificationLog log (processor);
        load (processor, c.bytes);
        expectValues (processor, c.values);
        EXPECT_EQ (log.stateListener, c.stateListener);
        EXPECT_EQ (log.hostListener, c.host);
        EXPECT_EQ (log.otherHostCalls, 0);
    }

    const auto blob = save (processor);
    EXPECT_EQ (textOf (blob), xmlDeclaration + c.saved);
    EXPECT_EQ (readLittleEndian (blob, 4), blob.size() - 9);
    EXPECT_EQ (save (processor), blob);

    expectEachParameterBoundToLastChildWithItsId (processor);
}

// Trees that a hand-edited project, an older or newer version or another tool may leave.
TEST (StateRestore, AcceptedTreesAreAppliedChildByChild)
{
    struct TreeCase
    {
        const char* name;
        std::string loaded;
        Values values;
        Heard stateListener, host;
        std::string saved = {}; // empty when the next save writes the loaded text again
    };

    const auto tree = [] (const char* gain, const char* mix, const char* bitDepth,
                          const std::string& root = "PARAMETERS")
    {
        return parametersXml (gain, mix, bitDepth, root);
    };
    const Heard none;

    const std::string unknownChildren = "<PARAMETERS version=\"2\">"
                                        + param ("bitCrushGain", "6.0", " unit=\"dB\"")
                                        + param ("wetness", "7") + param ("BITCRUSHMIX", "9")
                                        + "<GROUP note=\"a &amp; b\">" + param ("bitDepthCrush", "90")
                                        + "</GROUP>" + param ("bitCrushMix", "100.0")
                                        + param ("bitDepthCrush", "25.0") + "</PARAMETERS>";

    const TreeCase cases[] = {
        // The root is compared with the tree's type ignoring case, and then becomes the type.
        { "LowerCaseRoot", tree ("3", "100.0", "25.0", "parameters"), { 25, 3, 100 }, { "bitCrushGain=3.00" },
          { "bitCrushGain" } },
        { "MixedCaseRoot", tree ("6.0", "100.0", "25.0", "Parameters"), { 25, 6, 100 }, none, none },

        // IDs match exactly, and only direct children count; the rest is carried along.
        { "UnknownChildrenAndAttributesAreKept", unknownChildren, { 25, 6, 100 }, none, none },
        { "TextAndCommentsAreDropped",
          "<PARAMETERS>note<!-- edited --><PARAM id=\"bitCrushGain\" value=\"6.0\">inner</PARAM>"
              + param ("bitCrushMix", "100.0") + param ("bitDepthCrush", "25.0") + "</PARAMETERS>",
          { 25, 6, 100 }, none, none, tree ("6.0", "100.0", "25.0") },
        { "KnownIdOnAnotherTagBinds",
          "<PARAMETERS><KNOB id=\"bitCrushMix\" value=\"40\"/>" + param ("bitCrushGain", "6.0")
              + param ("bitDepthCrush", "25.0") + "</PARAMETERS>",
          { 25, 6, 40 }, { "bitCrushMix=40.00" }, { "bitCrushMix" } },
        { "DuplicateIdsAreAppliedInTurn",
          "<PARAMETERS>" + param ("bitCrushGain", "3") + param ("bitCrushMix", "100.0")
              + param ("bitCrushGain", "9", " note=\"last\"") + param ("bitDepthCrush", "25.0")
              + "</PARAMETERS>",
          { 25, 9, 100 }, { "bitCrushGain=3.00", "bitCrushGain=9.00" }, { "bitCrushGain", "bitCrushGain" } },

        // Missing parameters return to their defaults and gain a child at the end, in ID
        // order. JUCE writes a value into that child only when the reset changed the
        // parameter: Mix is at its default already, so its child has no "value".
        { "MissingParametersAreResetAndAppended",
          "<PARAMETERS>" + param ("bitCrushGain", "6.0") + "</PARAMETERS>", { 0, 6, 100 },
          { "bitDepthCrush=0.00" }, { "bitDepthCrush" }, tree ("6.0", nullptr, "0.0") },
        { "EmptyRootResetsEverything", "<PARAMETERS/>", { 0, 0, 100 },
          { "bitCrushGain=0.00", "bitDepthCrush=0.00" }, { "bitCrushGain", "bitDepthCrush" },
          tree ("0.0", nullptr, "0.0") },
        { "ChildWithoutValueTakesTheDefault", tree (nullptr, "100.0", "25.0"), { 25, 0, 100 },
          { "bitCrushGain=0.00" }, { "bitCrushGain" }, tree ("0.0", "100.0", "25.0") },

        // Values are clamped and snapped to the grid; whatever moved is written back as a number.
        { "AboveTheRangeTakesTheEnd", tree ("30", "100.0", "250"), { 100, 24, 100 },
          { "bitCrushGain=24.00", "bitDepthCrush=100.00" }, { "bitCrushGain", "bitDepthCrush" },
          tree ("24.0", "100.0", "100.0") },
        { "BelowTheRangeTakesTheStart", tree ("-3", "-0.5", "-25"), { 0, 0, 0 },
          { "bitCrushGain=0.00", "bitCrushMix=0.00", "bitDepthCrush=0.00" },
          { "bitCrushGain", "bitCrushMix", "bitDepthCrush" }, tree ("0.0", "0.0", "0.0") },
        { "BetweenStepsTakesTheNearestStep", tree ("12.346", "33.334", "0.006"), { 0.01f, 12.35f, 33.33f },
          { "bitCrushGain=12.35", "bitCrushMix=33.33", "bitDepthCrush=0.01" },
          { "bitCrushGain", "bitCrushMix", "bitDepthCrush" },
          tree ("12.34999942779541", "33.32999801635742", "0.009999999776482582") },
        // A text is written back only when it does not read as the value the parameter took,
        // so a text without a number stays as it is once the parameter is at 0.
        { "NoLeadingNumberReadsAsZero", tree ("loud", "100.0", "x25"), { 0, 0, 100 },
          { "bitCrushGain=0.00", "bitDepthCrush=0.00" }, { "bitCrushGain", "bitDepthCrush" } },
        { "LeadingNumberIsRead", tree ("12.5dB", "1e1", " 25"), { 25, 12.5f, 10 },
          { "bitCrushGain=12.50", "bitCrushMix=10.00" }, { "bitCrushGain", "bitCrushMix" } },
        // JUCE's number reader takes "inf" as infinity, which the range then clamps.
        { "InfinityIsClamped", tree ("inf", "100.0", "-INF"), { 0, 24, 100 },
          { "bitCrushGain=24.00", "bitDepthCrush=0.00" }, { "bitCrushGain", "bitDepthCrush" },
          tree ("24.0", "100.0", "0.0") },

        // A value equal to the present one changes nothing and keeps its text.
        { "EqualValuesAreLeftAsStored", tree ("6", "100", "25.00"), { 25, 6, 100 }, none, none },
        // A value clamped onto the present one still reaches the parameter, so the host hears
        // of it; the value tree state sees no change and keeps the stored text.
        { "ClampedOntoThePresentValue", tree ("6.0", "150", "25.0"), { 25, 6, 100 }, none,
          { "bitCrushMix" } },
#if JUCE_VERSION <= 0x070005
        // JUCE 7.0.5 compares a stored value with the present one exactly: one float step away
        // (100.0000076) is a change that snaps back to 100, which only the host hears of.
        { "OneFloatStepFromThePresentValue", tree ("6.0", "100.000008", "25.0"), { 25, 6, 100 }, none,
          { "bitCrushMix" } },
#else
        // Later versions compare with approximatelyEqual, which takes one float step as equal.
        { "OneFloatStepFromThePresentValue", tree ("6.0", "100.000008", "25.0"), { 25, 6, 100 }, none, none },
#endif
    };

    for (const auto& c : cases)
        checkAccepted ({ c.name, frame (xmlDeclaration + c.loaded), c.values, c.stateListener, c.host,
                         c.saved.empty() ? c.loaded : c.saved });
}

// How the framing and JUCE's parser decide which text is read.
TEST (StateRestore, TextIsReadUpToTheLengthTheDataOrAZeroByte)
{
    enum class Outcome
    {
        wholeTree, // all three values read
        gainOnly,  // only the Volume child read, the other two reset
        emptyTree  // no child read, everything reset
    };

    const auto valid = xmlDeclaration + parametersXml ("3.0", "40.0", "70.0");
    const auto gainOnly = xmlDeclaration + "<PARAMETERS>" + param ("bitCrushGain", "3.0");
    const auto length = [] (size_t size) { return (std::uint32_t) size; };

    auto withoutFinalZero = frame (valid);
    withoutFinalZero.pop_back();

    const std::tuple<const char*, Bytes, Outcome> cases[] = {
        { "LengthBeyondTheData", frame (valid, length (valid.size() + 1000)), Outcome::wholeTree },
        { "LargestLength", frame (valid, 0x7FFFFFFF), Outcome::wholeTree },
        { "NoFinalZeroByte", withoutFinalZero, Outcome::wholeTree },
        { "ZeroByteEndsTheText", frame (valid + '\0' + param ("bitCrushMix", "1")), Outcome::wholeTree },
        { "NoDeclaration", frame (parametersXml ("3.0", "40.0", "70.0")), Outcome::wholeTree },

        // JUCE 7.0.5's parser is lenient at the end of the root: it does not check the closing
        // tag's name, needs no '>' after it and ignores anything that follows the root.
        { "MismatchedClosingTag", frame (gainOnly + "</WRONG>"), Outcome::gainOnly },
        { "LengthCutsTheClosingTag", frame (valid, length (valid.size() - 1)), Outcome::wholeTree },
        { "TextAfterTheRoot", frame (valid + " <PARAMETERS>" + param ("bitCrushMix", "1")),
          Outcome::wholeTree },
        // Even a text cut right after the root's name reads as an empty tree.
        { "LengthCutsAfterTheRootName", frame (valid, length (xmlDeclaration.size() + 11)),
          Outcome::emptyTree },
    };

    for (const auto& [name, bytes, outcome] : cases)
    {
        switch (outcome)
        {
            case Outcome::wholeTree:
                checkAccepted ({ name, bytes, { 70, 3, 40 },
                                 { "bitCrushGain=3.00", "bitCrushMix=40.00", "bitDepthCrush=70.00" },
                                 { "bitCrushGain", "bitCrushMix", "bitDepthCrush" },
                                 parametersXml ("3.0", "40.0", "70.0") });
                break;

            case Outcome::gainOnly:
                checkAccepted ({ name, bytes, { 0, 3, 100 }, { "bitCrushGain=3.00", "bitDepthCrush=0.00" },
                                 { "bitCrushGain", "bitDepthCrush" },
                                 parametersXml ("3.0", nullptr, "0.0") });
                break;

            case Outcome::emptyTree:
                checkAccepted ({ name, bytes, { 0, 0, 100 }, { "bitCrushGain=0.00", "bitDepthCrush=0.00" },
                                 { "bitCrushGain", "bitDepthCrush" },
                                 parametersXml ("0.0", nullptr, "0.0") });
                break;
        }
    }
}

// A damaged or foreign state can carry "nan" as a value. JUCE's number reader takes it as
// NaN, which neither clamping nor snapping removes; it must not reach a parameter or the
// signal path.
TEST (StateRestore, NotANumberNeverReachesAParameter)
{
    for (const auto* nanText : { "nan", "-nan", "NaN" })
    {
        SCOPED_TRACE (nanText);

        UsedProcessor used;
        auto& processor = used.processor;
        processor.prepareToPlay (48000.0, 256);
        load (processor, frame (xmlDeclaration + parametersXml (nanText, nanText, nanText)));

        for (const auto* id : { ParameterIds::bitDepth, ParameterIds::gain, ParameterIds::mix })
        {
            const auto value = plainValue (processor, id);
            const auto& range = parameter (processor, id).getNormalisableRange();
            // Like any text that is no number, it reads as 0, the start of every range.
            EXPECT_EQ (value, range.start) << id << " = " << value;
        }

        const auto output = processChannels (processor, testChannels (2, 256));
        int nonFinite = 0;

        for (const auto& channel : output)
            for (auto sample : channel)
                nonFinite += std::isfinite (sample) ? 0 : 1;

        EXPECT_EQ (nonFinite, 0);
    }
}
} // namespace

namespace
{
// JUCE's XML parser would loop forever on some of these; they must be refused at once and
// change nothing. Each load runs on a worker so that a regression fails instead of hanging.
TEST (StateRestore, ProcessingInstructionsAfterTheDeclarationAreRefused)
{
    const std::pair<const char*, Bytes> cases[] = {
        { "InstructionThenTextInsideTheRoot", frame (xmlDeclaration + "<PARAMETERS><?x?>t</PARAMETERS>") },
        { "InstructionThenTextWithoutDeclaration", frame ("<PARAMETERS><?x?>t</PARAMETERS>") },
        { "InstructionInsideAForeignRoot", frame ("<R><?x?>t</R>") },
        { "InstructionBetweenChildren",
          frame (xmlDeclaration + "<PARAMETERS>" + param ("bitCrushGain", "3.0") + "<?x?>"
                 + param ("bitCrushMix", "40.0") + "</PARAMETERS>") },
        { "InstructionBeforeTheRoot", frame (xmlDeclaration + "<?x?>" + parametersXml ("3.0", "40.0", "70.0")) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);

        UsedProcessor used;
        auto& processor = used.processor;
        const auto blobBefore = save (processor);
        NotificationLog log (processor);

        auto loading = std::async (std::launch::async, [&processor, &bytes = bytes] { load (processor, bytes); });

        if (loading.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "setStateInformation did not return";
            std::_Exit (1);
        }

        expectValues (processor, UsedProcessor::start);
        EXPECT_TRUE (log.isEmpty());
        EXPECT_EQ (save (processor), blobBefore);
    }
}
} // namespace
