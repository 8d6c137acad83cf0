#pragma once

#include "X11Session.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Checks what a hosted Quendrix editor shows against what it must show: the background
    picture stretched over the 800 x 500 window, and each knob's white dot where its value
    puts it on the knob geometry of JUCE's default rotary slider (dial centres, dot path
    radii, a sweep from 216 to 504 degrees clockwise from straight up). The value boxes are
    left out; everything else must match the picture.
*/
class EditorPixelCheck
{
public:
    /** The picture as the plug-in embeds it, and the host's content scale. */
    EditorPixelCheck (const juce::Image& picture, float scale);

    /** Empty when the pixels show the picture with the three dots at the given normalised
        values (bit depth, volume, mix); otherwise a description of what differs.
    */
    juce::String compare (const X11Session::Pixels& pixels,
                          const std::array<float, 3>& normalisedValues) const;

    static juce::Image toImage (const X11Session::Pixels& pixels);

    static constexpr int logicalWidth = 800;
    static constexpr int logicalHeight = 500;

private:
    juce::Image expected;
    float scale;
};
