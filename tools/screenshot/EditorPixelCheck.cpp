#include "EditorPixelCheck.h"

#include <cmath>

namespace
{
struct Knob
{
    double centreX, centreY, pathRadius;
    juce::Rectangle<double> valueBox;
};

// In window coordinates: the dial centre and dot path of each slider's bounds after
// JUCE's LookAndFeel_V4 has taken off the value box and its margins.
const Knob knobs[] = { { 150.0, 235.0, 81.0, { 110.0, 120.0, 80.0, 20.0 } },
                       { 591.0, 234.0, 24.0, { 551.0, 176.0, 80.0, 20.0 } },
                       { 706.0, 234.0, 24.0, { 666.0, 176.0, 80.0, 20.0 } } };

constexpr double dotRadius = 8.0;

// Pixels near a dot's edge are blended, and the path of a dot is computed in float by
// JUCE; so the check leaves out a margin round each dot and asks for pure white only well
// inside it.
constexpr double edgeMargin = 1.5;
constexpr double solidRadius = 5.0;

// JUCE's resampling in the plug-in and here is the same code, but allow for rounding.
constexpr int tolerance = 2;

int channelDifference (std::uint32_t a, std::uint32_t b)
{
    auto worst = 0;

    for (int shift = 0; shift < 24; shift += 8)
        worst = juce::jmax (worst, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));

    return worst;
}
} // namespace

EditorPixelCheck::EditorPixelCheck (const juce::Image& picture, float s) : scale (s)
{
    const auto width = juce::roundToInt (logicalWidth * scale);
    const auto height = juce::roundToInt (logicalHeight * scale);
    expected = juce::Image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());

    juce::Graphics g (expected);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.drawImage (picture, juce::Rectangle<float> (0.0f, 0.0f, (float) logicalWidth, (float) logicalHeight),
                 juce::RectanglePlacement::stretchToFit, false);
}

juce::String EditorPixelCheck::compare (const X11Session::Pixels& pixels,
                                        const std::array<float, 3>& normalisedValues) const
{
    if (pixels.width != expected.getWidth() || pixels.height != expected.getHeight())
        return "captured " + juce::String (pixels.width) + " x " + juce::String (pixels.height)
               + " pixels, expected " + juce::String (expected.getWidth()) + " x "
               + juce::String (expected.getHeight());

    std::array<juce::Point<double>, 3> dots;

    for (size_t k = 0; k < dots.size(); ++k)
    {
        const auto radians = (216.0 + 288.0 * normalisedValues[k]) * juce::MathConstants<double>::pi / 180.0;
        dots[k] = juce::Point<double> (knobs[k].centreX + knobs[k].pathRadius * std::sin (radians),
                                       knobs[k].centreY - knobs[k].pathRadius * std::cos (radians))
                  * (double) scale;
    }

    const auto pixelAt = [&pixels] (int x, int y)
    { return pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]; };
    const auto where = [] (int x, int y) { return "(" + juce::String (x) + ", " + juce::String (y) + ")"; };
    const auto distanceTo = [] (juce::Point<double> dot, int x, int y) {
        return dot.getDistanceFrom ({ x + 0.5, y + 0.5 });
    };

    // Well inside each dot: pure white.
    const auto solid = solidRadius * scale;

    for (const auto& dot : dots)
        for (auto y = (int) (dot.y - solid); y <= (int) (dot.y + solid); ++y)
            for (auto x = (int) (dot.x - solid); x <= (int) (dot.x + solid); ++x)
                if (distanceTo (dot, x, y) <= solid && (pixelAt (x, y) & 0xffffff) != 0xffffff)
                    return "no white dot at " + where (x, y) + ": "
                           + juce::String::toHexString ((int) pixelAt (x, y));

    // Everywhere but the dots with their rims and the value boxes: the picture. The first
    // difference is enough, since the host polls until there is none.
    const auto rim = (dotRadius + edgeMargin) * scale;
    std::vector<juce::Rectangle<int>> boxes;

    for (const auto& knob : knobs)
        boxes.push_back ((knob.valueBox.expanded (1.0) * (double) scale).getSmallestIntegerContainer());

    const juce::Image::BitmapData expectedData (expected, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            if (std::any_of (boxes.begin(), boxes.end(),
                             [x, y] (const auto& box) { return box.contains (x, y); }))
                continue;

            const auto nearDot = std::any_of (dots.begin(), dots.end(),
                                              [&] (const auto& dot)
                                              {
                                                  return std::abs (x + 0.5 - dot.x) <= rim
                                                         && std::abs (y + 0.5 - dot.y) <= rim
                                                         && distanceTo (dot, x, y) <= rim;
                                              });

            if (nearDot)
                continue;

            const auto actual = pixelAt (x, y);
            const auto wanted = expectedData.getPixelColour (x, y).getARGB();

            if (channelDifference (actual, wanted) > tolerance)
                return "pixel " + where (x, y) + " is " + juce::String::toHexString ((int) actual)
                       + ", the picture has " + juce::String::toHexString ((int) wanted);
        }
    }

    return {};
}

juce::Image EditorPixelCheck::toImage (const X11Session::Pixels& pixels)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            data.setPixelColour (x, y,
                                 juce::Colour (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));

    return image;
}
