#include "PngWalk.h"

#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
std::vector<WalkedChunk> embeddedChunks()
{
    return walkPng (BinaryData::Quendrix_Background_png,
                    (std::size_t) BinaryData::Quendrix_Background_pngSize);
}

juce::Image embeddedPicture()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::Quendrix_Background_png,
                                            (size_t) BinaryData::Quendrix_Background_pngSize);
}

// 1600 x 1000, 8-bit RGBA, compression 0, filter 0, no interlacing; IHDR, one pHYs of
// 3780 pixels per metre on both axes, the image data, IEND; every CRC right and no
// colour-space chunk at all.
TEST (BackgroundPicture, HeaderAndChunksOfTheEmbeddedBytes)
{
    const auto chunks = embeddedChunks();
    ASSERT_GE (chunks.size(), 4u);

    const auto& header = chunks.front();
    ASSERT_EQ (header.type, "IHDR");
    ASSERT_EQ (header.data.size(), 13u);
    EXPECT_EQ (bigEndian32 (header.data.data()), 1600u);
    EXPECT_EQ (bigEndian32 (header.data.data() + 4), 1000u);
    EXPECT_EQ (header.data[8], 8);  // bit depth
    EXPECT_EQ (header.data[9], 6);  // truecolour with alpha
    EXPECT_EQ (header.data[10], 0); // deflate
    EXPECT_EQ (header.data[11], 0); // adaptive filtering
    EXPECT_EQ (header.data[12], 0); // not interlaced

    ASSERT_EQ (chunks[1].type, "pHYs");
    EXPECT_EQ (chunks[1].data, (std::vector<std::uint8_t> { 0, 0, 0x0e, 0xc4, 0, 0, 0x0e, 0xc4, 1 }));

    for (size_t i = 2; i + 1 < chunks.size(); ++i)
        EXPECT_EQ (chunks[i].type, "IDAT") << "chunk " << i;

    EXPECT_EQ (chunks.back().type, "IEND");
    EXPECT_TRUE (chunks.back().data.empty());

    for (const auto& chunk : chunks)
    {
        EXPECT_TRUE (chunk.crcMatches) << chunk.type;

        for (const auto* forbidden : { "gAMA", "cHRM", "sRGB", "iCCP" })
            EXPECT_NE (chunk.type, forbidden);
    }
}

TEST (BackgroundPicture, DecodesToAnOpaqueArgbImageOfTwiceTheWindowSize)
{
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 1000);
    EXPECT_EQ (picture.getFormat(), juce::Image::ARGB);

    // Opaque throughout: the editor is not, so a hole would show the host behind it.
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int transparent = 0;

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            transparent += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;

    EXPECT_EQ (transparent, 0);
}

// The value boxes draw white text without a fill over these areas of the picture.
TEST (BackgroundPicture, ValueBoxAreasArePlainAndDark)
{
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());

    for (const auto& box :
         { juce::Rectangle<int> (220, 240, 160, 40), juce::Rectangle<int> (1102, 352, 160, 40),
           juce::Rectangle<int> (1332, 352, 160, 40) })
    {
        SCOPED_TRACE (box.toString());
        const auto colour = picture.getPixelAt (box.getX(), box.getY());
        EXPECT_LT (colour.getPerceivedBrightness(), 0.1f);

        int different = 0;

        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                different += picture.getPixelAt (x, y) != colour ? 1 : 0;

        EXPECT_EQ (different, 0);
    }
}
} // namespace
