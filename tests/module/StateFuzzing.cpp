/*
 * Damages copies of saved plug-in states and checks that loading them leaves the plug-in with
 * valid values and a save that can be loaded again. The edits treat a stream as an eight-byte
 * header with the text length at offset 4, the text, and a trailer that ends in an eight-byte size
 * and the marker. StateInvariants then drives two instances: the target loads the stream, renders
 * audio and saves, and the checker has to reproduce that save. Every random draw comes from the
 * caller's generator, and each check reports its first problem as text.
 */
#include "StateFuzzing.h"

#include "common/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace statestream
{
namespace
{
// Bytes that decide how JUCE's readers go: ends of text, UTF-8 lead and stray bytes, XML syntax.
const unsigned char interestingBytes[] = { 0x00, 0x01, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xE0, 0xF4, 0xFF,
                                           '<',  '>',  '?',  '/',  '"',  '\'', '&',  '=',  ' ',  '!',
                                           '-',  '[',  ']',  ';',  '#',  'x',  '\r', '\n' };

// Inserted whole, so that one edit can open, close or break a construct that single-byte changes
// would seldom build. Entries must not contain a zero byte, because mutateOnce turns them into a
// std::string, which would stop there.
const char* const fragments[] = {
    "<?x?>",
    "<?",
    "?>",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "</",
    "/>",
    "<",
    ">",
    "=\"",
    "\"",
    "<PARAM id=\"bitCrushGain\" value=\"",
    "<PARAM id=\"bitDepthCrush\"/>",
    "<PARAM id=\"bitCrushMix\" value=\"nan\"/>",
    "&amp;",
    "&#",
    "&#x110000;",
    "&#0;",
    "&lt;",
    "&unknown;",
    "nan",
    "inf",
    "-1e40",
    "1e-45",
    "0x10",
    "99.995",
    "<!DOCTYPE x [",
    "<!ENTITY",
    "PARAMETERS",
    "parameters",
    "JUCEPrivateData",
    "Bypass",
    "Bypas\xC1\xB3",
    "\xC1\xA5",
    "\xC0\x80",
    "\x80",
    "\xEF\xBB\xBF",
    "\xF4\x90\x80\x80",
};

// The caller must make sure that offset + numBytes lies within the stream. Each byte goes through
// unsigned char first, since a negative char would sign-extend and set all the higher bits. The
// bytes 09 01 00 00 read as 9 + 256 = 265.
std::uint64_t readLittleEndian (const Bytes& bytes, size_t offset, int numBytes)
{
    std::uint64_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        value |= (std::uint64_t) (unsigned char) bytes[offset + (size_t) i] << (8 * i);

    return value;
}

// Overwrites in place and never grows the stream, so the field must already exist. Bits above
// numBytes are dropped: a 64-bit value written with four bytes keeps only its low half.
void writeLittleEndian (Bytes& bytes, size_t offset, std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[offset + (size_t) i] = (char) (unsigned char) (value >> (8 * i));
}

// The 23 bytes cover the marker and the eight-byte size field in front of it, so a true result
// also means that the size field can be written.
bool endsWithMarker (const Bytes& stream)
{
    return stream.size() >= 23
           && std::equal (marker.begin(), marker.end(), stream.end() - (long) marker.size());
}

// Works for both plain arrays and vectors. The items must not be empty, as count - 1 would wrap
// round to a huge upper bound.
template <typename Container>
const auto& pick (const Container& items, std::mt19937& random)
{
    const auto count = (size_t) std::distance (std::begin (items), std::end (items));
    return *std::next (std::begin (items),
                       (long) std::uniform_int_distribution<size_t> (0, count - 1) (random));
}

// With extra = 1 the result may equal the size, which is a valid place to insert but not to read.
// For ten bytes that gives 0 to 10 instead of 0 to 9. An empty stream gives 0 even without extra,
// so callers that index must test for empty first.
size_t offsetIn (const Bytes& bytes, std::mt19937& random, size_t extra = 0)
{
    return std::uniform_int_distribution<size_t> (0, bytes.size() + extra
                                                         - (bytes.size() + extra > 0 ? 1 : 0)) (random);
}

void mutateOnce (Bytes& stream, std::mt19937& random, const std::vector<Bytes>& corpus)
{
    const auto chance = [&random] (int percent)
    { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };

    // The twelve kinds are equally likely. A kind whose precondition fails leaves the stream as it
    // is, so a mutation can come out identical to its base.
    switch (std::uniform_int_distribution<int> (0, 11) (random))
    {
        case 0:
            if (! stream.empty())
                stream[offsetIn (stream, random)] = (char) pick (interestingBytes, random);
            break;

        case 1:
            if (! stream.empty())
                stream[offsetIn (stream, random)] ^=
                    (char) (1 << std::uniform_int_distribution<int> (0, 7) (random));
            break;

        case 2:
        {
            const std::string fragment = pick (fragments, random);
            // The end counts as a position here, so a fragment can be appended and an empty stream
            // can grow again.
            const auto at = stream.begin() + (long) offsetIn (stream, random, 1);
            stream.insert (at, fragment.begin(), fragment.end());
            break;
        }

        case 3:
            if (! stream.empty())
            {
                const auto from = offsetIn (stream, random);
                // The count is cut to what is left: in a ten-byte stream with from = 7, a draw of
                // 16 erases three bytes.
                const auto count = std::min<size_t> (stream.size() - from,
                                                     std::uniform_int_distribution<size_t> (1, 16) (random));
                stream.erase (stream.begin() + (long) from, stream.begin() + (long) (from + count));
            }
            break;

        case 4:
            // Truncates to anything from nothing to the full length; it never pads.
            stream.resize (offsetIn (stream, random, 1));
            break;

        case 5:
            // The trailer's size field: sizes around the tree, around the stream, and far off.
            if (endsWithMarker (stream))
            {
                const auto size = (std::uint64_t) stream.size();
                // The entry just above 32 bits has privateDataSize in its low half, so a reader
                // that narrowed the field to 32 bits would take it for the right size. The values
                // around 0x80000000 sit on the edge of a signed 32-bit integer.
                const std::uint64_t sizes[] = { 0,
                                                1,
                                                privateDataSize - 1,
                                                privateDataSize,
                                                privateDataSize + 1,
                                                size - trailerFraming,
                                                size - trailerFraming + 1,
                                                size - 23,
                                                size - 22,
                                                size,
                                                0x7FFFFFFF,
                                                0x80000000,
                                                (1ull << 32) + privateDataSize,
                                                1ull << 63,
                                                ~0ull,
                                                (std::uint64_t) random() << 32 | random() };
                writeLittleEndian (stream, stream.size() - 23, pick (sizes, random), 8);
            }
            break;

        case 6:
            // The blob's length field.
            if (stream.size() >= 8)
            {
                const auto length = (std::uint32_t) readLittleEndian (stream, 4, 4);
                // The neighbours of the current length test off-by-one reads. The arithmetic is
                // unsigned, so a length of 0 turns length - 1 into 0xFFFFFFFF. The stream size
                // minus 8 claims everything after the header, trailer included.
                const std::uint32_t lengths[] = { 0,
                                                  1,
                                                  length - 1,
                                                  length + 1,
                                                  (std::uint32_t) stream.size() - 8,
                                                  0x7FFFFFFF,
                                                  0x80000000,
                                                  0xFFFFFFFF,
                                                  (std::uint32_t) random() };
                writeLittleEndian (stream, 4, pick (lengths, random), 4);
            }
            break;

        case 7:
            // A byte of the trailer's tree, its names above all.
            if (endsWithMarker (stream) && stream.size() >= 23 + privateDataSize)
            {
                // The tree lies directly before the size field. The size test above keeps this
                // subtraction from wrapping below zero.
                const auto at = stream.size() - 23 - privateDataSize
                                + std::uniform_int_distribution<size_t> (0, privateDataSize - 1) (random);
                stream[at] = chance (50) ? (char) 0x80 : (char) pick (interestingBytes, random);
            }
            break;

        case 8:
        {
            // The length field set to the text as it now stands, so that text edits reach
            // the parser instead of being cut off.
            if (stream.size() >= 9)
            {
                // The length leaves out the closing zero: five text bytes and then a zero give 5.
                // Without any zero the search stops at the end of the stream, and the length
                // covers all that follows the header.
                const auto end = std::find (stream.begin() + 8, stream.end(), 0);
                writeLittleEndian (stream, 4, (std::uint64_t) (end - stream.begin() - 8), 4);
            }
            break;
        }

        case 9:
            // About 35% each for a regular trailer and an empty one from trailerAround, and 30%
            // for the marker alone. After a bare marker, whatever bytes came before it stand where
            // the size field belongs.
            if (chance (70))
                append (stream, chance (50) ? trailer (chance (50)) : trailerAround ({}, 0));
            else
                append (stream, marker);
            break;

        case 10:
        {
            const auto& other = pick (corpus, random);

            // A seed file may be empty, and then there is nothing to splice.
            if (! other.empty())
            {
                const auto from = offsetIn (other, random);
                const auto count = std::min<size_t> (other.size() - from,
                                                     std::uniform_int_distribution<size_t> (1, 64) (random));
                const auto at = stream.begin() + (long) offsetIn (stream, random, 1);
                stream.insert (at, other.begin() + (long) from, other.begin() + (long) (from + count));
            }
            break;
        }

        default:
            if (! stream.empty())
            {
                const auto from = offsetIn (stream, random);
                const auto count = std::min<size_t> (stream.size() - from,
                                                     std::uniform_int_distribution<size_t> (1, 32) (random));
                // The copy is needed because a vector must not be given a range of itself to
                // insert.
                const Bytes chunk (stream.begin() + (long) from, stream.begin() + (long) (from + count));
                stream.insert (stream.begin() + (long) offsetIn (stream, random, 1), chunk.begin(),
                               chunk.end());
            }
            break;
    }
}

/** What is wrong with a stream the plug-in saved, or an empty string. */
std::string describeSaveProblem (const Bytes& saved, bool bypassed)
{
    const auto expectedTrailer = trailer (bypassed);

    // Nine bytes are the header and the closing zero of an empty text. This test has to come
    // first, as the iterator arithmetic below relies on it.
    if (saved.size() < 9 + expectedTrailer.size())
        return "the save is too short to hold a blob and the trailer";

    if (! std::equal (expectedTrailer.begin(), expectedTrailer.end(),
                      saved.end() - (long) expectedTrailer.size()))
        return "the save does not end in the canonical trailer for its bypass";

    const Bytes savedBlob (saved.begin(), saved.end() - (long) expectedTrailer.size());
    const std::string text (savedBlob.begin() + 8, savedBlob.end() - 1);

    if (readLittleEndian (savedBlob, 0, 4) != 0x21324356)
        return "the saved blob has no magic";

    // The length counts neither the eight header bytes nor the closing zero, so a blob of 109
    // bytes must say 100.
    if (readLittleEndian (savedBlob, 4, 4) != savedBlob.size() - 9 || savedBlob.back() != 0)
        return "the saved blob's length field does not match its text";

    // The closing zero is already left out of text, so any zero found here lies inside it and
    // would end the text early for a reader that stops at zero.
    if (text.find ('\0') != std::string::npos)
        return "the saved text holds a zero byte";

    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    if (text.rfind (xmlDeclaration, 0) != 0)
        return "the saved text does not start with the declaration";

    // The processor refuses these, so a save holding one could never be loaded again.
    if (text.find ("<?", xmlDeclaration.size()) != std::string::npos)
        return "the saved text holds a processing instruction";

    return {};
}

std::string describe (const HostView& view)
{
    std::ostringstream out;
    PrintTo (view, &out);
    return out.str();
}
} // namespace

//==============================================================================
std::vector<Bytes> loadCorpus (const std::string& folder)
{
    std::vector<std::filesystem::path> paths;

    for (const auto& entry : std::filesystem::directory_iterator (folder))
        if (entry.is_regular_file())
            paths.push_back (entry.path());

    // Directory order is unspecified, and mutations pick seeds by index, so without the sort the
    // same random seed could give different streams on another machine.
    std::sort (paths.begin(), paths.end());
    std::vector<Bytes> corpus;

    for (const auto& path : paths)
    {
        // Binary mode and raw stream-buffer iterators keep zero bytes, line ends and whitespace
        // exactly as stored.
        std::ifstream file (path, std::ios::binary);
        corpus.emplace_back (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    }

    return corpus;
}

// Works on its own copy, so the caller may pass a corpus entry or its previous stream. The corpus
// must hold at least one seed. Later edits build on earlier ones, so a text change can be followed
// by the edit that corrects the length field.
Bytes mutateStream (Bytes stream, std::mt19937& random, const std::vector<Bytes>& corpus)
{
    const auto edits = std::uniform_int_distribution<int> (1, 4) (random);

    for (int i = 0; i < edits; ++i)
        mutateOnce (stream, random, corpus);

    return stream;
}

std::string toHex (const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;

    for (const auto byte : bytes)
    {
        // The cast keeps bytes from 0x80 up from giving a negative index; 0xC1 becomes "c1".
        hex += digits[((unsigned char) byte) >> 4];
        hex += digits[((unsigned char) byte) & 15];
    }

    return hex;
}

//==============================================================================
StateInvariants::StateInvariants (Module& moduleToUse)
    : module (moduleToUse), target (moduleToUse), checker (moduleToUse), input (testChannels (2, 64))
{
    // A known state before every load: values off their defaults, bypass off.
    startState = join ({ blob (xmlDeclaration + parametersXml ("7.0", "30.0", "60.0")), trailer (false) });
    // Differs from startState in every parameter and in the bypass, so leftovers from one can't
    // pass for the other.
    sentinelState = join ({ blob (xmlDeclaration + parametersXml ("1.0", "2.0", "3.0")), trailer (true) });
    target.startProcessing (48000.0, 64);
}

std::string StateInvariants::check (const Bytes& stream)
{
    // Resets what the previous stream left behind, so that a failure depends on this stream and
    // can be replayed alone.
    target.setState (startState);

    watchdog.arm ("setState of a fuzzed stream");
    // The result is not looked at: a stream may be refused, as long as the instance still meets
    // the checks below.
    target.setState (stream);
    watchdog.disarm();

    const auto view = hostView (target);

    // The isfinite test is needed on its own, because NaN compares false with both limits and
    // would slip through them.
    for (const auto value : { view.bitDepth, view.gain, view.mix, view.bypass })
        if (! std::isfinite (value) || value < 0.0 || value > 1.0)
            return "a parameter is not finite or out of range: " + describe (view);

    if (view.bypass != 0.0 && view.bypass != 1.0)
        return "the bypass is neither on nor off: " + describe (view);

    Channels output;

    if (target.process (input, output) != kResultTrue)
        return "process() failed after the load";

    // A sample that still equals unwrittenMarker is finite, so it needs its own comparison to show
    // that process() left it untouched.
    for (const auto& channel : output)
        for (const auto sample : channel)
            if (! std::isfinite (sample) || sample == PluginInstance::unwrittenMarker)
                return "the audio after the load is not finite or not written";

    const auto saved = target.getState();

    if (const auto problem = describeSaveProblem (saved, view.bypass >= 0.5); ! problem.empty())
        return problem;

    // Without this step, a save that fails to load could go unnoticed when the checker still holds
    // matching values from an earlier stream.
    checker.setState (sentinelState);
    checker.setState (saved);

    if (! (hostView (checker) == view))
        return "the save restores " + describe (hostView (checker)) + " instead of " + describe (view);

    // Compares bytes, not values, so it also catches a save whose text or trailer changes from one
    // round trip to the next.
    if (checker.getState() != saved)
        return "saving the restored save gives other bytes";

    return {};
}

// Creates its own instances and leaves target and checker alone, so it shows whether earlier loads
// have affected state shared through the module.
std::string StateInvariants::checkFreshBypass()
{
    for (const auto bypassed : { false, true })
    {
        PluginInstance source (module);
        // The mix is left at its default, which the comparison below expects to be 1.0. A new
        // default, or other values here, must be matched in workedExampleBlob() and in that
        // comparison.
        setNormalised (source, { { QuendrixIds::gain, 0.5 },
                                 { QuendrixIds::bitDepth, 0.5 },
                                 { QuendrixIds::bypass, bypassed ? 1.0 : 0.0 } });
        const auto saved = source.getState();

        if (saved != join ({ workedExampleBlob(), trailer (bypassed) }))
            return std::string ("a fresh instance's save is not canonical, bypass ")
                   + (bypassed ? "on" : "off");

        PluginInstance restored (module);
        restored.setState (saved);

        if (! (hostView (restored) == HostView { 0.5, 0.5, 1.0, bypassed ? 1.0 : 0.0 }))
            return "a fresh instance's save restores " + describe (hostView (restored));
    }

    return {};
}
} // namespace statestream
