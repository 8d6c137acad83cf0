/*
 * Renders the background picture in memory, encodes it as PNG and either writes it to a path or
 * compares it with an existing file. Both modes take their bytes from the same encode step, so a
 * check tests exactly what a write would produce. Messages travel back through a shared error
 * string. The exit code is 0 for success or a match, 1 for a failure or a difference, and 2 for
 * bad arguments.
 */
#include "BackgroundArtwork.h"
#include "PngChunks.h"

#include <cstring>
#include <iostream>

namespace
{
// 96 dots per inch.
constexpr std::uint32_t pixelsPerMetre = 3780;

const char* const usage = "usage: quendrix_artwork [--fonts <folder>] <output.png>\n"
                          "       quendrix_artwork [--fonts <folder>] --check <existing.png>\n"
                          "Draws the editor's background picture. --check compares it with a file\n"
                          "byte for byte instead of writing it.\n";

// Returns null and fills error when the file can't be read or is empty. On success error is left
// untouched, so an earlier failure survives later calls.
juce::Typeface::Ptr loadTypeface (const juce::File& folder, const juce::String& name, juce::String& error)
{
    const auto file = folder.getChildFile (name);
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.isEmpty())
    {
        error = "cannot read " + file.getFullPathName() + " (Debian package fonts-inter)";
        return nullptr;
    }

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// The PNG as the plug-in embeds it: JUCE's encoding of the pixels, with the ancillary
// chunks that JUCE's writer adds replaced by the pixel density alone.
std::vector<std::uint8_t> encode (const juce::Image& image, juce::String& error)
{
    juce::MemoryOutputStream stream;

    if (! juce::PNGImageFormat().writeImageToStream (image, stream))
    {
        error = "JUCE's PNG writer failed";
        return {};
    }

    std::string parseError;
    auto chunks = PngChunks::parse (stream.getData(), stream.getDataSize(), parseError);

    if (! chunks.has_value())
    {
        error = "JUCE's PNG writer produced an unreadable file: " + juce::String (parseError);
        return {};
    }

    chunks->keepOnlyPixelDensity (pixelsPerMetre);
    return chunks->write();
}

int run (const juce::StringArray& args)
{
    juce::File fontFolder ("/usr/share/fonts/opentype/inter");
    juce::String output, check;

    for (int i = 0; i < args.size(); ++i)
    {
        // An option given last, without its value, fails this test and, because of its dash, the
        // plain path test too, so it ends in the usage text. A second plain path does the same.
        if (args[i] == "--fonts" && i + 1 < args.size())
            fontFolder = juce::File (args[++i]);
        else if (args[i] == "--check" && i + 1 < args.size())
            check = args[++i];
        else if (! args[i].startsWith ("-") && output.isEmpty())
            output = args[i];
        else
            return (std::cerr << usage, 2);
    }

    // Equal means both are empty or both are set; exactly one mode must be chosen.
    if (output.isEmpty() == check.isEmpty())
        return (std::cerr << usage, 2);

    juce::String error;
    BackgroundArtwork::Typefaces typefaces { loadTypeface (fontFolder, "Inter-Light.otf", error),
                                             loadTypeface (fontFolder, "Inter-Medium.otf", error),
                                             loadTypeface (fontFolder, "Inter-SemiBold.otf", error) };

    // All three loads have run by now; if several failed, the message is from the last one.
    // Stopping here keeps null typefaces out of the drawing.
    if (error.isNotEmpty())
        return (std::cerr << error << "\n", 1);

    const auto bytes = encode (BackgroundArtwork (typefaces).render(), error);

    // An empty vector is how encode signals failure.
    if (bytes.empty())
        return (std::cerr << error << "\n", 1);

    if (check.isNotEmpty())
    {
        juce::MemoryBlock existing;
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (check));

        if (! file.loadFileAsData (existing))
            return (std::cerr << "cannot read " << file.getFullPathName() << "\n", 1);

        // The sizes are compared first so that memcmp can't read past a shorter existing file.
        if (existing.getSize() != bytes.size()
            || std::memcmp (existing.getData(), bytes.data(), bytes.size()) != 0)
        {
            std::cerr << file.getFullPathName() << " differs from the picture this program draws ("
                      << existing.getSize() << " against " << bytes.size() << " bytes); run quendrix_artwork "
                      << "to redraw it\n";
            return 1;
        }

        std::cout << file.getFullPathName() << " matches (" << bytes.size() << " bytes)\n";
        return 0;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (output));
    // The result isn't tested here; if the folder is still missing, the write below fails and
    // reports it.
    file.getParentDirectory().createDirectory();

    if (! file.replaceWithData (bytes.data(), bytes.size()))
        return (std::cerr << "cannot write " << file.getFullPathName() << "\n", 1);

    std::cout << "wrote " << file.getFullPathName() << " (" << bytes.size() << " bytes)\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Fonts and images use JUCE singletons that the initialiser cleans up on exit.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The images and fonts held by run are released before juceInitialiser is destroyed.
    return run (args);
}
