#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/**
    Processor state blobs built by hand, and the table of blobs that the processor must
    refuse. Nothing here uses JUCE, so that host tests of the built plug-in can hand the
    same blobs to it in any format's state.
*/

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t xmlBlobMagic = 0x21324356;

/** What JUCE's XML writer puts in front of the root element. */
inline const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

inline void appendLittleEndian (Bytes& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((std::uint8_t) (word >> shift));
}

inline std::uint32_t readLittleEndian (const Bytes& bytes, size_t offset)
{
    std::uint32_t word = 0;

    for (size_t i = 0; i < 4; ++i)
        word |= (std::uint32_t) bytes[offset + i] << (8 * i);

    return word;
}

/** A blob framed by hand, so that the magic and the length field can lie about the text. */
inline Bytes frame (const std::string& text, std::uint32_t lengthField, std::uint32_t magic = xmlBlobMagic)
{
    Bytes bytes;
    appendLittleEndian (bytes, magic);
    appendLittleEndian (bytes, lengthField);
    bytes.insert (bytes.end(), text.begin(), text.end());
    bytes.push_back (0);
    return bytes;
}

inline Bytes frame (const std::string& text)
{
    return frame (text, (std::uint32_t) text.size());
}

/** The XML text of a well-framed blob: everything between the length field and the final zero. */
inline std::string textOf (const Bytes& blob)
{
    if (blob.size() < 9)
        return {};

    return std::string (blob.begin() + 8, blob.end() - 1);
}

/** One PARAM child; a null value leaves out the "value" attribute. */
inline std::string param (const std::string& id, const char* value, const std::string& moreAttributes = {})
{
    std::string text = "<PARAM id=\"" + id + "\"";

    if (value != nullptr)
        text += " value=\"" + std::string (value) + "\"";

    return text + moreAttributes + "/>";
}

/** A root with the three PARAM children in the order a fresh instance writes them. */
inline std::string parametersXml (const char* gain, const char* mix, const char* bitDepth,
                                  const std::string& root = "PARAMETERS")
{
    return "<" + root + ">" + param ("bitCrushGain", gain) + param ("bitCrushMix", mix)
           + param ("bitDepthCrush", bitDepth) + "</" + root + ">";
}

struct RejectedCase
{
    const char* name;
    Bytes bytes;
    std::optional<int> count = {}; // passed instead of the real byte count
    bool nullPointer = false;
};

inline std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

inline std::vector<RejectedCase> rejectedCases()
{
    const auto valid = xmlDeclaration + parametersXml ("3.0", "40.0", "70.0");
    const auto validBlob = frame (valid);
    const auto text = [] (const std::string& xml) { return frame (xmlDeclaration + xml); };

    auto wrongMagic = validBlob;
    wrongMagic[0] ^= 0x01;

    auto zeroInsideChild = valid;
    zeroInsideChild[valid.find ("value")] = '\0';

    return {
        { "ZeroBytes", validBlob, 0 },
        { "NegativeCount", validBlob, -1 },
        { "MostNegativeCount", validBlob, INT_MIN },
        { "NullPointer", validBlob, {}, true },
        { "EightBytes", Bytes (validBlob.begin(), validBlob.begin() + 8) },
        { "NineBytesWithEmptyText", frame ("", 1) },

        { "WrongMagic", wrongMagic },
        { "MagicInBigEndianOrder", frame (valid, (std::uint32_t) valid.size(), 0x56433221) },
        { "ZeroLength", frame (valid, 0) },
        { "NegativeLength", frame (valid, 0xFFFFFFFF) },
        { "MostNegativeLength", frame (valid, 0x80000000) },

        { "LengthCutsInsideAChild", frame (valid, (std::uint32_t) valid.find ("value=\"40")) },
        { "DataEndsInsideAChild", Bytes (validBlob.begin(), validBlob.begin() + 8 + (long) valid.find ("value=\"40")) },
        { "ZeroByteInsideAChild", frame (zeroInsideChild) },
        { "UnclosedRoot", text ("<PARAMETERS>" + param ("bitCrushGain", "3")) },
        { "UnterminatedAttribute", text ("<PARAMETERS><PARAM id=\"bitCrushGain\" value=\"3/></PARAMETERS>") },
        { "AttributeWithoutValue", text ("<PARAMETERS><PARAM id=\"bitCrushGain\" value/></PARAMETERS>") },
        { "UnterminatedDeclaration", frame ("<?xml version=\"1.0\" <PARAMETERS/>") },
        { "OnlyTheDeclaration", frame (xmlDeclaration) },
        { "PlainText", frame ("bitCrushGain=3") },
        { "ByteOrderMark", frame ("\xEF\xBB\xBF" + valid) },

        // JUCE's string conversion overruns its buffer on these, so they never reach it.
        { "InvalidUtf8", text (parametersXml ("3.0", "4\xFF" "0.0", "70.0")) },
        { "OverlongUtf8", text (parametersXml ("3.0", "4\xC0\xAF" "0.0", "70.0")) },
        { "OverlongUtf8Slash", text ("<PARAMETERS>" + param ("bitCrushGain", "3.0", " x=\"\xE0\x80\xAF\"") + "</PARAMETERS>") },

        // JUCE's parser reads past the end of the first, reads the next three as characters
        // beyond Unicode that a save writes otherwise or not at all (the last of them it reads
        // on over "<X/>" up to the ";"), reads past the end of its copy of the entity's name in
        // the next, overflows the stack on the next two and reads the last one as its first
        // copy but saves it as the second.
        { "OpenHexReferenceAtTheEnd", frame ("<E>&#x") },
        { "ReferenceBeyondUnicode", text (parametersXml ("1&#x4000000;0", "40.0", "70.0")) },
        { "ReferenceWithTooManyDigits", text (parametersXml ("1&#x110000300.0", "40.0", "70.0")) },
        { "ReferenceReadOnOverOtherCharacters",
          text ("<PARAMETERS note=\"&#23<X/>3;\">" + param ("bitCrushMix", "40.0") + "</PARAMETERS>") },
        { "EntityNamedLikeAnElement",
          text ("<PARAMETERS>&<E>&#x41;" + param ("bitCrushMix", "40.0") + "</PARAMETERS>") },
        { "DocumentTypeWithEntitiesThatReferToEachOther",
          frame ("<!DOCTYPE PARAMETERS [<!ENTITY x \"&?y;\"> <!ENTITY y \"&????x;\">]>"
                 "<PARAMETERS a=\"&x;\"/>") },
        { "DeepNesting",
          text ("<PARAMETERS>" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</PARAMETERS>") },
        { "RepeatedAttribute",
          text ("<PARAMETERS><PARAM id=\"bitCrushGain\" value=\"3\" value=\"20\"/></PARAMETERS>") },

        { "ForeignRoot", text (parametersXml ("3.0", "40.0", "70.0", "STATE")) },
        { "RootLongerThanTheType", text (parametersXml ("3.0", "40.0", "70.0", "PARAMETERSX")) },
        { "ChildAsRoot", text (param ("bitCrushGain", "3")) },
        { "WrapperTrailerTree", text ("<JUCEPrivateData Bypass=\"1\"/>") },
    };
}
