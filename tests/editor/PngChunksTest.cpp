#include "PngChunks.h"
#include "PngWalk.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
juce::Image testImage()
{
    juce::Image image (juce::Image::ARGB, 7, 5, true);

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.setPixelAt (
                x, y, juce::Colour ((juce::uint8) (x * 36), (juce::uint8) (y * 60), 200, (juce::uint8) 255));

    return image;
}

std::vector<std::uint8_t> encodeWithJuce (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

/** JUCE's PNG with every kind of metadata a writer or an editor might add, after IHDR. */
std::vector<std::uint8_t> withMetadata (const std::vector<std::uint8_t>& png)
{
    const auto headerEnd = std::size_t (8 + 12 + 13);
    std::vector<std::uint8_t> out (png.begin(), png.begin() + (std::ptrdiff_t) headerEnd);

    const std::pair<const char*, std::vector<std::uint8_t>> extras[] = {
        { "gAMA", { 0, 0, 0xb1, 0x8f } },
        { "cHRM", std::vector<std::uint8_t> (32, 1) },
        { "sRGB", { 0 } },
        { "iCCP", { 'x', 0, 0, 0x78, 0x9c, 3, 0, 0, 0, 0, 1 } },
        { "pHYs", { 0, 0, 0x0b, 0x13, 0, 0, 0x0b, 0x13, 1 } },
        { "tEXt", { 'K', 'e', 'y', 0, 'v' } },
    };

    for (const auto& [type, data] : extras)
    {
        const auto bytes = chunkBytes (type, data);
        out.insert (out.end(), bytes.begin(), bytes.end());
    }

    out.insert (out.end(), png.begin() + (std::ptrdiff_t) headerEnd, png.end());
    return out;
}

std::vector<std::uint8_t> fix (const std::vector<std::uint8_t>& png)
{
    std::string error;
    auto chunks = PngChunks::parse (png.data(), png.size(), error);
    EXPECT_TRUE (chunks.has_value()) << error;

    if (! chunks.has_value())
        return {};

    chunks->keepOnlyPixelDensity (3780);
    return chunks->write();
}

std::vector<std::string> typesOf (const std::vector<WalkedChunk>& chunks)
{
    std::vector<std::string> types;

    for (const auto& c : chunks)
        if (types.empty() || types.back() != c.type || c.type != "IDAT")
            types.push_back (c.type);

    return types;
}

// Whatever ancillary chunks came in, out come IHDR, one pHYs, the image data and IEND,
// each with the CRC zlib computes.
TEST (PngChunks, KeepsOnlyThePixelDensityWithFreshCrcs)
{
    for (const auto& input : { encodeWithJuce (testImage()), withMetadata (encodeWithJuce (testImage())) })
    {
        const auto output = fix (input);
        const auto chunks = walkPng (output.data(), output.size());

        EXPECT_EQ (typesOf (chunks), (std::vector<std::string> { "IHDR", "pHYs", "IDAT", "IEND" }));

        for (const auto& c : chunks)
            EXPECT_TRUE (c.crcMatches) << c.type;

        ASSERT_GE (chunks.size(), 2u);
        EXPECT_EQ (chunks[1].data, (std::vector<std::uint8_t> { 0, 0, 0x0e, 0xc4, 0, 0, 0x0e, 0xc4, 1 }));
    }
}

TEST (PngChunks, LeavesThePixelsAndIsStable)
{
    const auto image = testImage();
    const auto output = fix (withMetadata (encodeWithJuce (image)));

    const auto decoded = juce::ImageFileFormat::loadFrom (output.data(), output.size());
    ASSERT_TRUE (decoded.isValid());
    ASSERT_EQ (decoded.getBounds(), image.getBounds());

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            EXPECT_EQ (decoded.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;

    EXPECT_EQ (fix (output), output);
}

TEST (PngChunks, RejectsWhatIsNoWellFormedPng)
{
    const auto good = encodeWithJuce (testImage());
    const auto iend = chunkBytes ("IEND", {});

    auto badSignature = good;
    badSignature[1] = 'X';

    auto badCrc = good;
    badCrc[8 + 8 + 13] ^= 1; // the first byte of IHDR's CRC

    auto truncated = good;
    truncated.resize (good.size() - 6);

    auto noEnd = good;
    noEnd.resize (good.size() - iend.size());

    auto trailing = good;
    trailing.push_back (0);

    std::vector<std::uint8_t> headerNotFirst (good.begin(), good.begin() + 8);
    headerNotFirst.insert (headerNotFirst.end(), iend.begin(), iend.end());

    auto badType = good;
    badType[8 + 4] = '1';

    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        { "empty", {} },
        { "signature", badSignature },
        { "CRC", badCrc },
        { "truncated", truncated },
        { "no IEND", noEnd },
        { "bytes after IEND", trailing },
        { "IHDR not first", headerNotFirst },
        { "chunk type", badType },
    };

    for (const auto& [name, bytes] : cases)
    {
        std::string error;
        EXPECT_FALSE (PngChunks::parse (bytes.data(), bytes.size(), error).has_value()) << name;
        EXPECT_FALSE (error.empty()) << name;
    }
}
} // namespace
