#pragma once

#include <juce_graphics/juce_graphics.h>

/** Draws the editor's background picture, 1600 x 1000 pixels, twice the window's size.

    Everything the window shows besides the knobs' white dots and value boxes comes from
    here: the faceplate, the title and vendor, the three knob faces with their scales and
    captions, and the plain dark areas behind the value boxes. The knob geometry (dial
    centres, the radius of each dot's path and its sweep) is fixed by the editor's slider
    bounds and JUCE's default rotary-slider drawing; this class draws around it.

    Only the typefaces given to the constructor are used, never the system's font lookup,
    and all angles are computed in double precision here rather than by JUCE's float
    helpers, so that the same program gives the same pixels on every machine.
*/
class BackgroundArtwork
{
public:
    struct Typefaces
    {
        juce::Typeface::Ptr light, medium, semiBold;
    };

    explicit BackgroundArtwork (Typefaces typefaces);

    static constexpr int width = 1600;
    static constexpr int height = 1000;

    juce::Image render() const;

private:
    void paint (juce::Graphics& g) const;
    void paintBackdrop (juce::Graphics& g) const;
    void paintHeader (juce::Graphics& g) const;
    void paintEmblem (juce::Graphics& g) const;
    void paintBitDepthKnob (juce::Graphics& g) const;
    void paintSmallKnob (juce::Graphics& g, juce::Point<double> centre, const juce::String& caption,
                         const juce::StringArray& endLabels) const;
    void paintFooter (juce::Graphics& g) const;
    void paintValueBoxes (juce::Graphics& g) const;

    juce::Font font (const juce::Typeface::Ptr& typeface, float size, float tracking = 0.0f) const;

    Typefaces typefaces;
};
