#include "StreamAssertions.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace statestream;

namespace
{
/** The instance's values before a load: none of them defaults, and bypassed, while every
    trailer in these tests says "not bypassed". */
const HostView before { 0.25, 0.75, 0.25, 1.0 };

/** What the worked-example blob sets, with the bypass left as it was. */
const HostView workedValuesBypassUntouched { 0.5, 0.5, 1.0, before.bypass };

void setUp (PluginInstance& plugin, const HostView& view = before)
{
    setNormalised (plugin, { { QuendrixIds::bitDepth, view.bitDepth },
                             { QuendrixIds::gain, view.gain },
                             { QuendrixIds::mix, view.mix },
                             { QuendrixIds::bypass, view.bypass } });
}

std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

/** The stream an instance with these values saves. */
Bytes savedStateOf (const HostView& view)
{
    PluginInstance plugin;
    setUp (plugin, view);
    return plugin.getState();
}

/** A value tree in the wrapper's binary form with one property, its value given as bytes
    of a var in JUCE's stream form. */
Bytes treeWith (const std::string& type, const std::string& name, const Bytes& value)
{
    Bytes tree;
    append (tree, type);
    tree.push_back (0);
    tree.insert (tree.end(), { 1, 1 });
    append (tree, name);
    tree.push_back (0);
    append (tree, value);
    tree.push_back (0);
    return tree;
}

const Bytes boolFalse { 1, 1, 3 };

/** The wrapper's tree with one byte of "Bypass" (index 0 to 5) or of the zero that ends the
    name (index 6) replaced. */
Bytes privateDataWithNameByte (bool bypassed, size_t index, char byte)
{
    auto tree = privateData (bypassed);
    tree[marker.size() + 3 + index] = byte;
    return tree;
}

struct StreamCase
{
    const char* name;
    Bytes stream;
};

void PrintTo (const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

/** Loads each stream into an instance set up as `before`; afterwards its controller must
    show `expected` and its next save must be the canonical stream for those values. */
void expectLoadsAs (const std::vector<StreamCase>& cases, const HostView& expected, const Bytes& expectedSave)
{
    Watchdog watchdog;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        PluginInstance plugin;
        ASSERT_NE (nullptr, plugin.controller());
        setUp (plugin);

        watchdog.arm (std::string ("setState of ") + c.name);
        plugin.setState (c.stream);
        watchdog.disarm();

        EXPECT_EQ (expected, hostView (plugin));
        EXPECT_TRUE (sameBytes (plugin.getState(), expectedSave));
    }
}

std::vector<StreamCase> withTheWorkedBlob (const std::vector<std::pair<const char*, Bytes>>& trailers)
{
    std::vector<StreamCase> cases;

    for (const auto& [name, trailerBytes] : trailers)
        cases.push_back ({ name, join ({ workedExampleBlob(), trailerBytes }) });

    return cases;
}
} // namespace

// JUCE 7.0.5 subtracted the size field from the stream size unchecked: the large ones made it
// read far outside the stream and crash; the smaller ones made it read the wrong bytes as
// the tree and then hand the processor a negative count.
TEST (StateHardening, TrailerSizesOutsideTheStreamLeaveTheStreamWhole)
{
    const auto streamSize = workedExampleBlob().size() + trailer (false).size();
    const auto largestThatFits = streamSize - trailerFraming;

    const auto cases = withTheWorkedBlob ({
        { "EightZeroBytesMissing", trailerAround (privateData (false), largestThatFits + 1) },
        { "TreeStartsAtTheStreamStart", trailerAround (privateData (false), streamSize - 23) },
        { "TreeStartsBeforeTheStream", trailerAround (privateData (false), streamSize - 22) },
        { "StreamSize", trailerAround (privateData (false), streamSize) },
        { "LowWordRight", trailerAround (privateData (false), (1ull << 32) + privateDataSize) },
        { "TopBitSet", trailerAround (privateData (false), 1ull << 63) },
        { "AllBitsSet", trailerAround (privateData (false), ~0ull) },
    });

    // The processor reads its blob out of the whole stream; the bypass stays as it was.
    expectLoadsAs (cases, workedValuesBypassUntouched, join ({ workedExampleBlob(), trailer (true) }));

    // The largest size that fits makes the whole stream a trailer: the processor gets nothing,
    // and what would be the tree is blob text, which is not read.
    expectLoadsAs (
        withTheWorkedBlob ({ { "LargestThatFits", trailerAround (privateData (false), largestThatFits) } }),
        before, savedStateOf (before));
}

// Any tree other than the two the wrapper writes is not read at all (so its names never
// reach JUCE's name pool), and the processor still gets only the bytes before the trailer.
TEST (StateHardening, TreesOtherThanTheWrappersAreIgnored)
{
    std::vector<std::pair<const char*, Bytes>> trailers;

    const char* nameByteNames[] = { "NameByte0To0x80", "NameByte1To0x80", "NameByte2To0x80",
                                    "NameByte3To0x80", "NameByte4To0x80", "NameByte5To0x80",
                                    "NameEndTo0x80" };

    for (size_t i = 0; i < std::size (nameByteNames); ++i)
        trailers.push_back (
            { nameByteNames[i], trailerAround (privateDataWithNameByte (false, i, (char) 0x80)) });

    auto shortTree = privateData (false);
    shortTree.pop_back();
    auto longTree = privateData (false);
    longTree.push_back (0);

    auto twoProperties = privateData (false);
    twoProperties[marker.size() + 2] = 2;
    twoProperties.pop_back();
    append (twoProperties, std::string ("Extra"));
    twoProperties.insert (twoProperties.end(), { 0, 1, 1, 2, 0 });

    auto withAChild = privateData (false);
    withAChild.back() = 1; // one child, as a compressed int
    withAChild.push_back (1);
    append (withAChild, marker);
    withAChild.insert (withAChild.end(), { 0, 0, 0 });

    trailers.insert (
        trailers.end(),
        {
            { "TypeWithAnotherLetter", trailerAround (treeWith ("JUCEPrivateDatA", "Bypass", boolFalse)) },
            { "NameWithAnOverlongLetter",
              trailerAround (treeWith ("JUCEPrivateData", "Bypas\xC1\xB3", boolFalse)) },
            { "NameInLowerCase", trailerAround (treeWith ("JUCEPrivateData", "bypass", boolFalse)) },
            { "IntegerValue",
              trailerAround (treeWith ("JUCEPrivateData", "Bypass", { 1, 5, 1, 0, 0, 0, 0 })) },
            { "UnknownVarMarker", trailerAround (treeWith ("JUCEPrivateData", "Bypass", { 1, 1, 42 })) },
            { "OneByteShort", trailerAround (shortTree) },
            { "OneByteLong", trailerAround (longTree) },
            { "TwoProperties", trailerAround (twoProperties) },
            { "OneChild", trailerAround (withAChild) },
            { "Garbage", trailerAround (Bytes (privateDataSize, (char) 0xFF)) },
        });

    expectLoadsAs (withTheWorkedBlob (trailers), workedValuesBypassUntouched,
                   join ({ workedExampleBlob(), trailer (true) }));
}

// JUCE 7.0.5's parser never returns from a processing instruction followed by text inside
// an element; the processor refuses such texts. Through the module the whole host path must
// return: the processor's part changes nothing, and the trailer is still applied.
TEST (StateHardening, InstructionsThenTextInsideAnElementReturnFromSetState)
{
    const std::vector<StreamCase> cases = {
        { "ForeignRoot", join ({ blob ("<R><?x?>t</R>"), trailer (false) }) },
        { "InsideTheParameters",
          join ({ blob (xmlDeclaration + "<PARAMETERS><?x?>t</PARAMETERS>"), trailer (false) }) },
        { "BetweenChildren", join ({ blob (xmlDeclaration + "<PARAMETERS>" + param ("bitCrushGain", "3.0")
                                           + "<?x?>t" + param ("bitCrushMix", "40.0") + "</PARAMETERS>"),
                                     trailer (false) }) },
    };

    const HostView bypassOff { before.bitDepth, before.gain, before.mix, 0.0 };
    expectLoadsAs (cases, bypassOff, savedStateOf (bypassOff));

    // Without a trailer the stream goes to the processor whole and must return all the same.
    expectLoadsAs ({ { "BareBlob", blob ("<R><?x?>t</R>") } }, before, savedStateOf (before));
}

// Texts that JUCE 7.0.5 cannot read safely are refused by the processor before any of JUCE's
// code sees them, so nothing changes; the trailer is still applied. Each group says what
// JUCE did with such a text.
TEST (StateHardening, TextsJuceCannotReadSafelyChangeNothing)
{
    const auto withTrailer = [] (const std::string& text) { return join ({ blob (text), trailer (false) }); };
    const auto gain = param ("bitCrushGain", "3.0");

    const std::vector<StreamCase> cases = {
        // Not UTF-8: JUCE's String copies such text into too small a buffer (the first two
        // crashed), and names spelt so were saved cut short, so that the save did not load.
        { "StrayByteAfterTheDeclaration", withTrailer (xmlDeclaration + "\x80" + std::string (64, 'x')) },
        { "StrayByteAfterLeadingSpace",
          withTrailer (" " + parametersXml ("3.0\x80" + std::string (64, 'x'), "40.0", "70.0")) },
        { "OverlongLetterInAName",
          withTrailer (xmlDeclaration + "<PARAMETERS a\xC1\xB3=\"1\">" + gain + "</PARAMETERS>") },
        { "LeadByteWithoutItsContinuation",
          withTrailer (xmlDeclaration + "<PARAMETERS a=\"\xE2\x82\">" + gain + "</PARAMETERS>") },
        // JUCE's parser read past the end of its text here.
        { "OpenHexReferenceAtTheEnd", withTrailer ("<E>&#x") },
        // A reference with one digit too many read as Mix 1 and came back as Mix 10 after a save
        // and a load.
        { "ReferenceWithTooManyDigits",
          withTrailer (xmlDeclaration + parametersXml ("0.0", "1&#x110000300.0", "0.0")) },
        // These two overflowed the stack.
        { "EntitiesThatReferToEachOther",
          withTrailer ("<!DOCTYPE PARAMETERS [<!ENTITY x \"&?y;\"> <!ENTITY y \"&????x;\">]>"
                       "<PARAMETERS a=\"&x;\"/>") },
        { "DeepNesting", withTrailer ("<PARAMETERS>" + repeated ("<a>", 100000) + "</PARAMETERS>") },
        // Read as the first copy, saved as the last.
        { "RepeatedAttribute",
          withTrailer (
              xmlDeclaration
              + "<PARAMETERS><PARAM id=\"bitCrushGain\" value=\"3.0\" value=\"20.0\"/></PARAMETERS>") },
    };

    const HostView bypassOff { before.bitDepth, before.gain, before.mix, 0.0 };
    expectLoadsAs (cases, bypassOff, savedStateOf (bypassOff));

    // 256 elements are still read.
    const auto parameters =
        param ("bitCrushGain", "12.0") + param ("bitCrushMix", "100.0") + param ("bitDepthCrush", "50.0");
    const auto manyChildren =
        xmlDeclaration + "<PARAMETERS>" + parameters + repeated ("<X/>", 252) + "</PARAMETERS>";
    expectLoadsAs ({ { "ManyUnknownChildren", withTrailer (manyChildren) } }, { 0.5, 0.5, 1.0, 0.0 },
                   withTrailer (manyChildren));

    // Valid UTF-8 beyond ASCII is still read; JUCE's writer saves it as character references.
    const auto children = param ("bitCrushGain", "12.0") + param ("bitCrushMix", "100.0")
                          + param ("bitDepthCrush", "50.0") + "</PARAMETERS>";
    const auto text =
        xmlDeclaration + "<PARAMETERS note=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\">" + children;
    const auto saved = xmlDeclaration + "<PARAMETERS note=\"&#233;&#8364;&#128512;\">" + children;
    expectLoadsAs ({ { "ValidUtf8", withTrailer (text) } }, { 0.5, 0.5, 1.0, 0.0 }, withTrailer (saved));
}

//==============================================================================
namespace
{
/** A damaged name that JUCE's name pool takes for one of the wrapper's own: loaded before
    the wrapper has saved anything in the process, JUCE 7.0.5 kept the damaged spelling and
    wrote it in every later save, which then no longer restored the bypass. */
const StreamCase poolCases[] = {
    { "TrailerNameEndsInAStrayByte",
      join ({ workedExampleBlob(), trailerAround (privateDataWithNameByte (true, 6, (char) 0x80)) }) },
    { "TrailerNameWithAnOverlongLetter",
      join ({ workedExampleBlob(),
              trailerAround (treeWith ("JUCEPrivateData", "Bypas\xC1\xB3", { 1, 1, 2 })) }) },
    { "ProcessorAttributeWithAnOverlongLetter", blob (xmlDeclaration + "<PARAMETERS Bypas\xC1\xB3=\"1\">"
                                                      + param ("bitCrushGain", "3.0") + "</PARAMETERS>") },
    { "ProcessorTagWithAnOverlongLetter", blob (xmlDeclaration + "<PARAMETERS><JUCEPrivateDat\xC1\xA1/>"
                                                + param ("bitCrushGain", "3.0") + "</PARAMETERS>") },
};

/** Runs in a process of its own: loads the stream before anything else saves, then checks
    that fresh instances still save and restore both bypass states. Ends the process with 0
    when everything held, else with 1 after describing what did not. */
[[noreturn]] void loadFirstThenRoundTripTheBypass (const Bytes& stream)
{
    std::ostringstream problems;

    // The parent waits for this process without a limit of its own.
    Watchdog watchdog;
    watchdog.arm ("the load and the bypass round trips", std::chrono::seconds (30));

    {
        // Without a controller nothing asks the component for its state before the load.
        PluginInstance first (Connection::noController);
        first.setState (stream);
    }

    for (const auto bypassed : { false, true })
    {
        PluginInstance source;
        setNormalised (source, { { QuendrixIds::gain, 0.5 },
                                 { QuendrixIds::bitDepth, 0.5 },
                                 { QuendrixIds::bypass, bypassed ? 1.0 : 0.0 } });
        const auto saved = source.getState();

        if (saved != join ({ workedExampleBlob(), trailer (bypassed) }))
            problems << "a save with bypass " << bypassed << " is not the canonical stream\n";

        PluginInstance restored;
        restored.setState (saved);

        if (! (hostView (restored) == HostView { 0.5, 0.5, 1.0, bypassed ? 1.0 : 0.0 }))
            problems << "bypass " << bypassed << " did not restore\n";
    }

    std::cerr << problems.str();
    std::_Exit (problems.str().empty() ? 0 : 1);
}

class StateHardeningDeathTest : public testing::TestWithParam<StreamCase>
{
};
} // namespace

TEST_P (StateHardeningDeathTest, DamagedNamesDoNotSpoilLaterSaves)
{
    // "threadsafe" starts the test program afresh for the child, so the name pool is as a
    // host's would be when the first project loads; a forked child would inherit ours.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (loadFirstThenRoundTripTheBypass (GetParam().stream), testing::ExitedWithCode (0), "");
}

INSTANTIATE_TEST_SUITE_P (Streams, StateHardeningDeathTest, testing::ValuesIn (poolCases),
                          [] (const auto& info) { return std::string (info.param.name); });
