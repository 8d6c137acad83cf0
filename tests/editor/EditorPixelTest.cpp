#include "EditorHarness.h"

#include <BinaryData.h>

namespace
{
// The key under which JUCE's image cache keeps a picture decoded from memory: the address
// of its bytes.
juce::int64 pictureCacheKey()
{
    return (juce::int64) (juce::pointer_sized_int) BinaryData::Quendrix_Background_png;
}

bool isWhite (juce::Colour c)
{
    return c.getARGB() == 0xffffffff;
}

class EditorPixels : public EditorFixture
{
protected:
    void SetUp() override { juce::ImageCache::releaseUnusedImages(); }

    juce::Image snapshot (float scale = 1.0f)
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    }

    /** The editor with its knobs hidden: the background picture alone, as drawn. */
    juce::Image backgroundSnapshot (float scale)
    {
        for (size_t i = 0; i < 3; ++i)
            knob (i).setVisible (false);

        auto image = snapshot (scale);

        for (size_t i = 0; i < 3; ++i)
            knob (i).setVisible (true);

        return image;
    }
};

// For a few values per knob, at 100 % and 200 %: each dot is a white disc of diameter 16
// (window pixels) on the path the picture's scale is drawn around, and apart from the dots
// and the value boxes the editor shows its picture untouched: no arcs, no other marks.
TEST_F (EditorPixels, DotsAreWhereTheGeometryPutsThemAndNothingElseIsDrawn)
{
    const float values[][3] = {
        { 0.0f, 0.0f, 1.0f },   { 0.25f, 0.5f, 0.0f },  { 0.5f, 1.0f, 0.75f },
        { 0.75f, 0.25f, 0.5f }, { 1.0f, 0.75f, 0.25f },
    };

    openEditor();

    for (const auto scale : { 1.0f, 2.0f })
    {
        const auto background = backgroundSnapshot (scale);

        for (const auto& set : values)
        {
            SCOPED_TRACE ("scale " + juce::String (scale) + ", values " + juce::String (set[0]) + " "
                          + juce::String (set[1]) + " " + juce::String (set[2]));

            for (size_t i = 0; i < 3; ++i)
                parameterOf (i).setValueNotifyingHost (set[i]);

            const auto image = snapshot (scale);
            ASSERT_EQ (image.getWidth(), juce::roundToInt (800 * scale));
            ASSERT_EQ (image.getHeight(), juce::roundToInt (500 * scale));

            juce::Point<double> dots[3];

            for (size_t i = 0; i < 3; ++i)
                dots[i] = dotCentre (knobCases[i], set[i]);

            int strayPixels = 0, missingDotPixels = 0;
            juce::String firstStray;

            for (int y = 0; y < image.getHeight(); ++y)
            {
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const juce::Point<double> p ((x + 0.5) / scale, (y + 0.5) / scale);
                    auto nearest = 1.0e9;

                    for (const auto& d : dots)
                        nearest = juce::jmin (nearest, d.getDistanceFrom (p));

                    const auto pixel = image.getPixelAt (x, y);

                    // Well inside a dot: pure white.
                    if (nearest <= 6.0)
                    {
                        missingDotPixels += isWhite (pixel) ? 0 : 1;
                        continue;
                    }

                    // Its blended rim, or a value box: anything goes.
                    const auto inValueBox =
                        std::any_of (std::begin (knobCases), std::end (knobCases),
                                     [&] (const auto& k)
                                     {
                                         const auto box = juce::Rectangle<double> (
                                             k.bounds.getCentreX() - 40.0, k.bounds.getY(), 80.0, 20.0);
                                         return box.expanded (0.5).contains (p);
                                     });

                    if (nearest <= 9.0 || inValueBox)
                        continue;

                    if (pixel != background.getPixelAt (x, y) && strayPixels++ == 0)
                        firstStray = "(" + juce::String (x) + ", " + juce::String (y) + ")";
                }
            }

            EXPECT_EQ (missingDotPixels, 0);
            EXPECT_EQ (strayPixels, 0) << "first at " << firstStray;

            // The picture is dark under the dots, so that they stand out.
            for (const auto& d : dots)
                EXPECT_LT (
                    background.getPixelAt ((int) (d.x * scale), (int) (d.y * scale)).getPerceivedBrightness(),
                    0.2f);
        }
    }
}

// The editor draws the picture over its whole area, stretched, and gets it from the image
// cache under the embedded bytes' address: a different image put there shows instead.
TEST_F (EditorPixels, PaintsThePictureFromTheImageCache)
{
    openEditor();
    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::Quendrix_Background_png,
                                                          (size_t) BinaryData::Quendrix_Background_pngSize);
    ASSERT_TRUE (picture.isValid());

    juce::Image expected (juce::Image::ARGB, 800, 500, true);
    {
        juce::Graphics g (expected);
        g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, 800.0f, 500.0f),
                     juce::RectanglePlacement::stretchToFit);
    }

    const auto background = backgroundSnapshot (1.0f);

    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (799, 499), juce::Point<int> (400, 40),
                           juce::Point<int> (30, 470), juce::Point<int> (700, 90) })
        EXPECT_EQ (background.getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y)) << p.toString();

    // The editor keeps no decoded copy of its own: once unused, the cache can let it go.
    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (juce::ImageCache::getFromHashCode (pictureCacheKey()).isValid());

    juce::Image marker (juce::Image::ARGB, 1600, 1000, true);
    marker.clear (marker.getBounds(), juce::Colours::magenta);
    juce::ImageCache::addImageToCache (marker, pictureCacheKey());

    EXPECT_EQ (snapshot().getPixelAt (400, 40), juce::Colours::magenta);

    // With the entry gone, the next paint decodes the embedded picture again.
    marker = {};
    juce::ImageCache::releaseUnusedImages();
    EXPECT_EQ (backgroundSnapshot (1.0f).getPixelAt (400, 40), expected.getPixelAt (400, 40));
}

// Editors of two plug-in instances in one process draw the one cached picture.
TEST_F (EditorPixels, TwoEditorsShareOneCachedPicture)
{
    Processor otherProcessor;
    openEditor();
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (otherProcessor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<Editor*> (otherEditor.get()), nullptr);

    const auto snapshotOfOther = [&]
    { return otherEditor->createComponentSnapshot (otherEditor->getLocalBounds()); };

    juce::Image marker (juce::Image::ARGB, 1600, 1000, true);
    marker.clear (marker.getBounds(), juce::Colours::magenta);
    juce::ImageCache::addImageToCache (marker, pictureCacheKey());

    EXPECT_EQ (snapshot().getPixelAt (400, 40), juce::Colours::magenta);
    EXPECT_EQ (snapshotOfOther().getPixelAt (400, 40), juce::Colours::magenta);

    marker = {};
    juce::ImageCache::releaseUnusedImages();

    // With the real picture: the second editor finds the first one's decoded picture.
    snapshot();
    const auto cached = juce::ImageCache::getFromHashCode (pictureCacheKey());
    ASSERT_TRUE (cached.isValid());
    snapshotOfOther();
    EXPECT_EQ (juce::ImageCache::getFromHashCode (pictureCacheKey()).getPixelData(), cached.getPixelData());

    // Held by the cache and by this test, by neither editor.
    EXPECT_EQ (cached.getReferenceCount(), 2);
}
} // namespace
