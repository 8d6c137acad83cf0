#include "StateTextGuard.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

namespace
{
// JUCE 7.0.5's parser reads a character reference ("&#233;", "&#xE9;") that no ";" closes
// as best it can: past the end of the text when a hexadecimal one ends it, and elsewhere so
// that the text it reads is not the one its next save writes. A reference to a number beyond
// Unicode it keeps as a character its strings cannot hold: the next save writes another
// character or cuts the text there, so that a value read as 1 comes back as 10.
bool holdsUnreadableCharacterReference (std::string_view text)
{
    for (auto at = text.find ("&#"); at != std::string_view::npos; at = text.find ("&#", at + 2))
    {
        auto i = at + 2;
        const auto hexadecimal = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        const auto maxDigits = hexadecimal ? 8 : 12; // as many as JUCE's parser reads
        i += hexadecimal ? 1 : 0;
        juce::uint64 value = 0;

        for (int numDigits = 0; i < text.size() && numDigits < maxDigits; ++i, ++numDigits)
        {
            const auto digit = (unsigned char) text[i];

            if (hexadecimal ? std::isxdigit (digit) == 0 : std::isdigit (digit) == 0)
                break;

            const auto digitValue = std::isdigit (digit) != 0 ? digit - '0' : std::tolower (digit) - 'a' + 10;
            value = value * (hexadecimal ? 16 : 10) + (juce::uint64) digitValue;
        }

        if (i >= text.size() || text[i] != ';' || value > 0x10FFFF)
            return true;
    }

    return false;
}

bool holdsDocumentType (std::string_view text)
{
    constexpr std::string_view doctype = "<!doctype";

    for (auto at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 2))
        if (text.size() - at >= doctype.size()
            && std::equal (doctype.begin(), doctype.end(), text.begin() + (long) at,
                           [] (char a, char b) { return a == std::tolower ((unsigned char) b); }))
            return true;

    return false;
}

// Every element JUCE's parser opens starts with a '<' that no '/', '!' or '?' follows, so
// counting those bounds the nesting, whatever the text hides in quotes or comments.
bool holdsMoreElementsThan (std::string_view text, int limit)
{
    int count = 0;

    for (auto at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at + 1))
    {
        const auto next = at + 1 < text.size() ? text[at + 1] : '\0';

        if (next != '/' && next != '!' && next != '?' && ++count > limit)
            return true;
    }

    return false;
}
} // namespace

// Texts that JUCE 7.0.5 cannot read safely, which a blob may still carry:
// - bytes that are not valid UTF-8, overlong forms included: JUCE's string conversion then
//   writes past the end of the memory it allocated;
// - a processing instruction after the leading declaration, as in <R><?x?>t</R>: JUCE's
//   XML parser never returns from some of these. Its writer never produces one;
// - a character reference that no ";" closes, or one to no Unicode character. Its writer
//   only writes decimal references to real characters;
// - a document type: the parser expands the entities it declares without any limit, so two
//   that refer to each other recurse until the stack overflows. Its writer writes none;
// - an entity whose name starts with '<', as in "&<E>&#x41;": the parser reads its name as
//   elements, from a copy cut at the first ';', so a reference inside has lost its ';' and is
//   read past the end of the copy. Its writer escapes every '&' and '<';
// - more than 256 elements: the parser, the tree copies and the frees all recurse, so a deep
//   enough nesting overflows the stack of the host's thread. The plug-in's own trees hold
//   four elements.
// Such a blob is treated as unreadable. The text is found exactly as getXmlFromBinary finds it.
bool StateTextGuard::holdsUnreadableText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        return false;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return false;

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, length);

    if (! juce::CharPointer_UTF8::isValidString (bytes, numBytes))
        return true;

    // JUCE copies UTF-8 byte for byte but sizes the copy from the decoded characters, so an
    // overlong or out-of-range sequence, which the check above lets through, would overrun it.
    for (juce::CharPointer_UTF8 p (bytes); p.getAddress() < bytes + numBytes && ! p.isEmpty();)
    {
        const auto* start = p.getAddress();
        const auto c = p.getAndAdvance();

        if (c > 0x10ffff || (size_t) (p.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (c))
            return true;
    }

    auto text = juce::String::fromUTF8 (bytes, numBytes).trimStart();

    if (text.startsWith ("<?xml"))
        text = text.fromFirstOccurrenceOf ("?>", false, false);

    if (text.contains ("<?"))
        return true;

    auto rawText = std::string_view (bytes, (size_t) numBytes);
    rawText = rawText.substr (0, rawText.find ('\0'));

    return holdsUnreadableCharacterReference (rawText) || holdsDocumentType (rawText)
           || rawText.find ("&<") != std::string_view::npos || holdsMoreElementsThan (rawText, 256);
}

// JUCE's parser keeps every copy of an attribute that an element repeats, which no
// well-formed text does; the value tree would then apply the first copy and save the last.
bool StateTextGuard::repeatsAProperty (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAProperty (child))
            return true;

    return false;
}
