#pragma once

#include "QuendrixIds.h"
#include "Vst3Host.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

/**
    The bytes of the module's state stream, built by hand for the module tests: the
    processor's XML blob and the trailer that JUCE's VST3 wrapper puts after it. Nothing here
    uses JUCE, so the tests can describe exactly what a host stores and hands back.
*/
namespace statestream
{
using Bytes = std::vector<char>;

/** What JUCE's XML writer puts in front of the root element. */
inline const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

/** The wrapper's end-of-stream marker, without a terminator. */
inline const std::string marker = "JUCEPrivateData";

/** The trailer's fixed parts around the value tree: 8 zero bytes before it, its size and the
    marker after it. */
constexpr size_t trailerFraming = 8 + 8 + 15;

/** The size of the value tree the wrapper writes for a processor without its own bypass. */
constexpr size_t privateDataSize = 29;

inline std::string param (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

/** A root with the three parameters in a fresh instance's order. */
inline std::string parametersXml (const std::string& gain, const std::string& mix,
                                  const std::string& bitDepth)
{
    return "<PARAMETERS>" + param ("bitCrushGain", gain) + param ("bitCrushMix", mix)
           + param ("bitDepthCrush", bitDepth) + "</PARAMETERS>";
}

inline void appendLittleEndian (Bytes& bytes, std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((char) (unsigned char) (value >> (8 * i)));
}

inline void append (Bytes& bytes, const std::string& text)
{
    bytes.insert (bytes.end(), text.begin(), text.end());
}

inline void append (Bytes& bytes, const Bytes& more)
{
    bytes.insert (bytes.end(), more.begin(), more.end());
}

inline Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes result;

    for (const auto& part : parts)
        append (result, part);

    return result;
}

/** A processor blob framed by hand, so that the length field and the final zero can lie. */
inline Bytes blob (const std::string& text, std::uint32_t lengthField, bool withFinalZero = true)
{
    Bytes bytes { 'V', 'C', '2', '!' };
    appendLittleEndian (bytes, lengthField, 4);
    append (bytes, text);

    if (withFinalZero)
        bytes.push_back (0);

    return bytes;
}

inline Bytes blob (const std::string& text)
{
    return blob (text, (std::uint32_t) text.size());
}

/** Volume 12, Mix 100, Bit Depth 50: the 191-byte blob of the worked example. */
inline Bytes workedExampleBlob()
{
    return blob (xmlDeclaration + parametersXml ("12.0", "100.0", "50.0"));
}

/** The value tree the wrapper writes: type "JUCEPrivateData", one boolean "Bypass". */
inline Bytes privateData (bool bypassed)
{
    Bytes bytes;
    append (bytes, marker);
    bytes.push_back (0);
    bytes.insert (bytes.end(), { 1, 1 }); // one property, as a compressed int
    append (bytes, std::string ("Bypass"));
    bytes.push_back (0);
    bytes.insert (bytes.end(), { 1, 1 });             // the value's size, as a compressed int
    bytes.push_back (bypassed ? (char) 2 : (char) 3); // var's markers for true and false
    bytes.push_back (0);                              // no children
    return bytes;
}

/** 8 bytes, the tree, its size as a 64-bit little-endian number (or another number in the
    size field), and the marker. */
inline Bytes trailerAround (const Bytes& tree, std::uint64_t sizeField, const Bytes& leading = Bytes (8, 0))
{
    Bytes bytes;
    bytes.reserve (leading.size() + tree.size() + 8 + marker.size());
    append (bytes, leading);
    append (bytes, tree);
    appendLittleEndian (bytes, sizeField, 8);
    append (bytes, marker);
    return bytes;
}

inline Bytes trailerAround (const Bytes& tree)
{
    return trailerAround (tree, tree.size());
}

/** The 60 bytes the wrapper appends to the processor's blob. */
inline Bytes trailer (bool bypassed)
{
    return trailerAround (privateData (bypassed));
}

//==============================================================================
using namespace vst3host;

/** The normalised values of the three parameters and of the wrapper's bypass. */
struct HostView
{
    double bitDepth, gain, mix, bypass;

    bool operator== (const HostView& other) const
    {
        return bitDepth == other.bitDepth && gain == other.gain && mix == other.mix && bypass == other.bypass;
    }
};

inline void PrintTo (const HostView& view, std::ostream* out)
{
    *out << "{ bitDepth " << view.bitDepth << ", gain " << view.gain << ", mix " << view.mix << ", bypass "
         << view.bypass << " }";
}

/** What the instance's controller reports, as normalised values. */
inline HostView hostView (PluginInstance& plugin)
{
    auto& controller = *plugin.controller();
    return { controller.getParamNormalized (QuendrixIds::bitDepth),
             controller.getParamNormalized (QuendrixIds::gain),
             controller.getParamNormalized (QuendrixIds::mix),
             controller.getParamNormalized (QuendrixIds::bypass) };
}

/** Sets normalised values as a host does for an edit of its own while no audio runs: the
    controller gets the value, and the processor gets it with a process() call that carries
    only parameter changes. */
inline void setNormalised (PluginInstance& plugin,
                           std::initializer_list<std::pair<Vst::ParamID, double>> values)
{
    auto changes = owned (new ParameterChanges());

    for (const auto& [id, value] : values)
        changes->add (id, value);

    plugin.flushParameters (*changes);

    for (const auto& [id, value] : values)
        plugin.controller()->setParamNormalized (id, value);
}
} // namespace statestream
