#include "BackgroundArtwork.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Where the editor's knobs put their dots, in picture pixels. The dot of each knob is a
// disc of diameter 32 whose centre moves on a circle around the dial centre, from 216
// degrees (clockwise from straight up) at the minimum to 504 degrees at the maximum.
constexpr double sweepStart = 216.0;
constexpr double sweepEnd = 504.0;
constexpr double dotRadius = 16.0;

const juce::Point<double> bitDepthCentre { 300.0, 470.0 };
constexpr double bitDepthPathRadius = 162.0;

const juce::Point<double> volumeCentre { 1182.0, 468.0 };
const juce::Point<double> mixCentre { 1412.0, 468.0 };
constexpr double smallPathRadius = 48.0;

// The value boxes the knobs draw over the picture; they must stay plain and dark.
const juce::Rectangle<int> valueBoxes[] = { { 220, 240, 160, 40 },
                                            { 1102, 352, 160, 40 },
                                            { 1332, 352, 160, 40 } };

namespace Palette
{
const juce::Colour frameTop { 0xff17191c };
const juce::Colour frameBottom { 0xff0e0f11 };
const juce::Colour plateTop { 0xff1f2226 };
const juce::Colour plateBottom { 0xff17191c };
const juce::Colour plateEdge { 0xff2c3035 };
const juce::Colour hairline { 0xff2a2d32 };
const juce::Colour panelTop { 0xff1a1c20 };
const juce::Colour panelBottom { 0xff15171a };
const juce::Colour groove { 0xff0b0c0d };
const juce::Colour grooveEdge { 0xff25282c };
const juce::Colour grooveTrack { 0xff1c1f22 };
const juce::Colour valueBox { 0xff0a0b0c };
const juce::Colour textBright { 0xffd9dce0 };
const juce::Colour textMid { 0xff9aa0a7 };
const juce::Colour textDim { 0xff676d74 };
const juce::Colour tickMajor { 0xffa3a9b0 };
const juce::Colour tickMinor { 0xff4d5359 };
const juce::Colour accent { 0xffc98a5b };
} // namespace Palette

juce::Point<float> toFloat (juce::Point<double> p)
{
    return { (float) p.x, (float) p.y };
}

// A point at a radius and angle (degrees clockwise from straight up) around a centre.
juce::Point<double> polar (juce::Point<double> centre, double radius, double degrees)
{
    const auto a = degrees * pi / 180.0;
    return { centre.x + radius * std::sin (a), centre.y - radius * std::cos (a) };
}

juce::Point<double> radialUnit (double degrees)
{
    const auto a = degrees * pi / 180.0;
    return { std::sin (a), -std::cos (a) };
}

// The unit vector pointing clockwise along a circle at the given angle.
juce::Point<double> clockwiseUnit (double degrees)
{
    const auto a = degrees * pi / 180.0;
    return { std::cos (a), std::sin (a) };
}

juce::Path circle (juce::Point<double> centre, double radius)
{
    juce::Path p;
    p.addEllipse (juce::Rectangle<double> (radius * 2.0, radius * 2.0).withCentre (centre).toFloat());
    return p;
}

// The band between two radii over a range of angles, with semicircular ends: the groove
// a knob's dot runs in. Built from short straight segments (a quarter degree each) so
// that no float trigonometry enters the outline.
juce::Path arcBand (juce::Point<double> centre, double inner, double outer, double from, double to)
{
    juce::Path p;
    const auto steps = juce::jmax (8, (int) std::ceil ((to - from) * 4.0));
    const auto middle = (inner + outer) * 0.5;
    const auto half = (outer - inner) * 0.5;

    const auto addCap = [&] (double degrees, double tangentSign)
    {
        const auto end = polar (centre, middle, degrees);
        const auto u = radialUnit (degrees);
        const auto t = clockwiseUnit (degrees) * tangentSign;

        for (int i = 1; i < 64; ++i)
        {
            const auto phi = pi * i / 64.0;
            // The end cap runs from the outer edge to the inner one, the start cap back.
            const auto along = tangentSign > 0.0 ? u * std::cos (phi) : u * -std::cos (phi);
            p.lineTo (toFloat (end + (along + t * std::sin (phi)) * half));
        }
    };

    for (int i = 0; i <= steps; ++i)
    {
        const auto point = toFloat (polar (centre, outer, from + (to - from) * i / steps));

        if (i == 0)
            p.startNewSubPath (point);
        else
            p.lineTo (point);
    }

    addCap (to, 1.0);

    for (int i = steps; i >= 0; --i)
        p.lineTo (toFloat (polar (centre, inner, from + (to - from) * i / steps)));

    addCap (from, -1.0);
    p.closeSubPath();
    return p;
}

// A straight mark along a radius, from r1 to r2, of the given width.
juce::Path radialMark (juce::Point<double> centre, double r1, double r2, double degrees, double width)
{
    const auto u = radialUnit (degrees);
    const auto t = clockwiseUnit (degrees) * (width * 0.5);
    const auto a = centre + u * r1;
    const auto b = centre + u * r2;

    juce::Path p;
    p.startNewSubPath (toFloat (a - t));
    p.lineTo (toFloat (b - t));
    p.lineTo (toFloat (b + t));
    p.lineTo (toFloat (a + t));
    p.closeSubPath();
    return p;
}

enum class Align
{
    left,
    centre,
    right
};

// Draws one line of text on a baseline, placed horizontally by its inked extent so that
// letter-spaced captions and numbers centre optically.
void drawText (juce::Graphics& g, const juce::String& text, const juce::Font& font, double x, double baseline,
               Align align, juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path outline;
    glyphs.createPath (outline);
    const auto ink = outline.getBounds();

    const auto left = align == Align::left     ? x - ink.getX()
                      : align == Align::centre ? x - ink.getCentreX()
                                               : x - ink.getRight();

    glyphs.moveRangeOfGlyphs (0, -1, (float) left, (float) baseline);
    g.setColour (colour);
    glyphs.draw (g);
}

// Text centred on a point by its inked extent, for the scale numbers.
void drawTextAround (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Point<double> centre, juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path outline;
    glyphs.createPath (outline);
    const auto ink = outline.getBounds();

    glyphs.moveRangeOfGlyphs (0, -1, (float) centre.x - ink.getCentreX(),
                              (float) centre.y - ink.getCentreY());
    g.setColour (colour);
    glyphs.draw (g);
}

// A soft shadow under a round part: a radial falloff from the part's edge outwards,
// offset downwards as if lit from above.
void paintRoundShadow (juce::Graphics& g, juce::Point<double> centre, double radius, double spread,
                       double drop, float opacity)
{
    const auto shadowCentre = centre + juce::Point<double> (0.0, drop);
    const auto outer = radius + spread;
    juce::ColourGradient gradient (juce::Colours::black.withAlpha (opacity), toFloat (shadowCentre),
                                   juce::Colours::transparentBlack,
                                   toFloat (shadowCentre + juce::Point<double> (outer, 0.0)), true);
    gradient.addColour (radius / outer, juce::Colours::black.withAlpha (opacity));
    gradient.addColour ((radius + spread * 0.45) / outer, juce::Colours::black.withAlpha (opacity * 0.35f));
    g.setGradientFill (gradient);
    g.fillPath (circle (shadowCentre, outer));
}

// The turning part of a knob: a raised cap with a lit rim and a finely ringed top.
void paintCap (juce::Graphics& g, juce::Point<double> centre, double radius)
{
    paintRoundShadow (g, centre, radius, radius * 0.28, radius * 0.08, 0.6f);

    const auto top = toFloat (centre - juce::Point<double> (0.0, radius));
    const auto bottom = toFloat (centre + juce::Point<double> (0.0, radius));

    // Rim: a bevel lit from above.
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff4a5057), top, juce::Colour (0xff15171a), bottom, false));
    g.fillPath (circle (centre, radius));

    // Body, slightly inset, with a light falling from the upper left.
    const auto body = radius * 0.94;
    juce::ColourGradient bodyFill (
        juce::Colour (0xff353a40), toFloat (centre + juce::Point<double> (-0.35, -0.5) * radius),
        juce::Colour (0xff1b1e21), toFloat (centre + juce::Point<double> (0.45, 0.75) * radius), false);
    g.setGradientFill (bodyFill);
    g.fillPath (circle (centre, body));

    // Top face, a touch darker than the body, framed by a thin bright edge.
    const auto face = radius * 0.80;
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff2a2e33), top, juce::Colour (0xff202327), bottom, false));
    g.fillPath (circle (centre, face));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x40ffffff), top, juce::Colour (0x00ffffff),
                                             toFloat (centre), false));
    g.strokePath (circle (centre, face), juce::PathStrokeType ((float) juce::jmax (1.0, radius * 0.018)));

    // Concentric machining rings, faint enough to read as texture.
    const auto spacing = juce::jmax (2.5, radius / 22.0);

    for (auto r = spacing; r < face - spacing * 0.5; r += spacing)
    {
        g.setColour (juce::Colours::white.withAlpha (0.018f));
        g.strokePath (circle (centre, r), juce::PathStrokeType (1.0f));
    }
}

void paintGroove (juce::Graphics& g, juce::Point<double> centre, double pathRadius)
{
    // One pixel of margin round the dot at either end and on both sides.
    const auto band =
        arcBand (centre, pathRadius - dotRadius - 1.0, pathRadius + dotRadius + 1.0, sweepStart, sweepEnd);

    g.setColour (Palette::groove);
    g.fillPath (band);

    // A faint lower lip makes the groove read as cut into the plate.
    g.setGradientFill (juce::ColourGradient (
        juce::Colour (0x00ffffff), toFloat (centre - juce::Point<double> (0.0, pathRadius)),
        juce::Colour (0x30ffffff), toFloat (centre + juce::Point<double> (0.0, pathRadius + dotRadius)),
        false));
    g.strokePath (band, juce::PathStrokeType (1.5f));

    g.setColour (Palette::grooveEdge.withAlpha (0.6f));
    g.strokePath (band, juce::PathStrokeType (1.0f));

    // The track the dot runs on, faintly, so that the groove reads as a path when the
    // dot is elsewhere.
    g.setColour (Palette::grooveTrack);
    g.fillPath (arcBand (centre, pathRadius - 1.0, pathRadius + 1.0, sweepStart, sweepEnd));
}
} // namespace

BackgroundArtwork::BackgroundArtwork (Typefaces t) : typefaces (std::move (t)) {}

juce::Font BackgroundArtwork::font (const juce::Typeface::Ptr& typeface, float size, float tracking) const
{
    return juce::Font (typeface).withHeight (size).withExtraKerningFactor (tracking);
}

juce::Image BackgroundArtwork::render() const
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        paint (g);
    }

    return image;
}

void BackgroundArtwork::paint (juce::Graphics& g) const
{
    paintBackdrop (g);
    paintHeader (g);
    paintEmblem (g);
    paintBitDepthKnob (g);
    paintSmallKnob (g, volumeCentre, "VOLUME", { "0", "24" });
    paintSmallKnob (g, mixCentre, "MIX", { "0", "100" });
    paintFooter (g);
    paintValueBoxes (g);
}

void BackgroundArtwork::paintBackdrop (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (Palette::frameTop, 0.0f, 0.0f, Palette::frameBottom, 0.0f,
                                             (float) height, false));
    g.fillAll();

    // The faceplate that carries the controls.
    const juce::Rectangle<float> plate (40.0f, 176.0f, 1520.0f, 610.0f);
    const auto corner = 26.0f;

    for (int i = 0; i < 14; ++i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.045f));
        g.fillRoundedRectangle (plate.expanded ((float) i).translated (0.0f, 4.0f), corner + (float) i);
    }

    g.setGradientFill (juce::ColourGradient (Palette::plateTop, 0.0f, plate.getY(), Palette::plateBottom,
                                             0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle (plate, corner);

    g.setGradientFill (juce::ColourGradient (Palette::plateEdge, 0.0f, plate.getY(),
                                             Palette::plateEdge.withAlpha (0.0f), 0.0f, plate.getY() + 120.0f,
                                             false));
    g.drawRoundedRectangle (plate.reduced (1.0f), corner - 1.0f, 2.0f);

    // Two recessed panels group the controls: the crusher on the left, the output stage
    // (drive and blend) on the right.
    for (const auto& panel : { juce::Rectangle<float> (72.0f, 204.0f, 456.0f, 552.0f),
                               juce::Rectangle<float> (1064.0f, 300.0f, 466.0f, 352.0f) })
    {
        g.setGradientFill (juce::ColourGradient (Palette::panelTop, 0.0f, panel.getY(), Palette::panelBottom,
                                                 0.0f, panel.getBottom(), false));
        g.fillRoundedRectangle (panel, 18.0f);

        // Shade along the top edge and light along the bottom one: cut into the plate.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x50000000), 0.0f, panel.getY(),
                                                 juce::Colour (0x00000000), 0.0f, panel.getY() + 24.0f,
                                                 false));
        g.drawRoundedRectangle (panel.reduced (0.75f), 17.5f, 1.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x00ffffff), 0.0f, panel.getBottom() - 40.0f,
                                                 juce::Colour (0x14ffffff), 0.0f, panel.getBottom(), false));
        g.drawRoundedRectangle (panel.reduced (0.75f), 17.5f, 1.5f);
    }
}

void BackgroundArtwork::paintHeader (juce::Graphics& g) const
{
    const auto baseline = 110.0;
    const auto nameFont = font (typefaces.semiBold, 64.0f, 0.01f);
    drawText (g, "Quendrix", nameFont, 64.0, baseline, Align::left, Palette::textBright);

    juce::GlyphArrangement measure;
    measure.addLineOfText (nameFont, "Quendrix ", 0.0f, 0.0f);
    const auto nameWidth = measure.getBoundingBox (0, -1, true).getWidth();
    drawText (g, "Bitcrusher", font (typefaces.light, 64.0f, 0.01f), 64.0 + nameWidth, baseline, Align::left,
              Palette::accent);

    // The vendor's mark: three steps, as a signal falls onto a coarser grid.
    const auto markRight = 1536.0;
    const auto vendorFont = font (typefaces.semiBold, 26.0f, 0.32f);
    juce::GlyphArrangement vendor;
    vendor.addLineOfText (vendorFont, "FERROWYN", 0.0f, 0.0f);
    juce::Path vendorOutline;
    vendor.createPath (vendorOutline);
    const auto vendorWidth = (double) vendorOutline.getBounds().getWidth();
    drawText (g, "FERROWYN", vendorFont, markRight, baseline - 8.0, Align::right, Palette::textMid);

    const auto markX = markRight - vendorWidth - 58.0;
    g.setColour (Palette::accent);

    for (int step = 0; step < 3; ++step)
    {
        const auto w = 12.0;
        const auto h = 10.0 + 10.0 * step;
        g.fillRoundedRectangle ((float) (markX + step * 14.0), (float) (baseline - 8.0 - h), (float) w,
                                (float) h, 2.0f);
    }

    g.setColour (Palette::hairline);
    g.fillRect (64.0f, 150.0f, 1472.0f, 2.0f);
}

void BackgroundArtwork::paintEmblem (juce::Graphics& g) const
{
    // A quiet picture of what the plug-in does: a wave, and the same wave held and
    // rounded onto a coarse grid of five levels.
    const juce::Rectangle<double> area (650.0, 400.0, 300.0, 140.0);
    const auto cycles = 1.25;
    const auto samples = 20;
    const auto halfLevels = 2.0;

    const auto waveAt = [&] (double x01) { return std::sin (2.0 * pi * cycles * x01); };
    const auto xOf = [&] (double x01) { return (float) (area.getX() + x01 * area.getWidth()); };
    const auto yOf = [&] (double v) { return (float) (area.getCentreY() - v * area.getHeight() * 0.5); };

    juce::Path grid;

    for (int i = -2; i <= 2; ++i)
        grid.addRectangle (xOf (0.0), yOf (i / halfLevels) - 0.5f, (float) area.getWidth(), 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.03f));
    g.fillPath (grid);

    juce::Path wave;

    for (int i = 0; i <= 300; ++i)
    {
        const auto x01 = i / 300.0;

        if (i == 0)
            wave.startNewSubPath (xOf (x01), yOf (waveAt (x01)));
        else
            wave.lineTo (xOf (x01), yOf (waveAt (x01)));
    }

    g.setColour (Palette::textDim.withAlpha (0.45f));
    g.strokePath (wave, juce::PathStrokeType (2.0f));

    juce::Path steps;

    for (int i = 0; i < samples; ++i)
    {
        const auto x0 = (double) i / samples;
        const auto x1 = (double) (i + 1) / samples;
        const auto y = yOf (std::round (waveAt ((x0 + x1) * 0.5) * halfLevels) / halfLevels);

        if (i == 0)
            steps.startNewSubPath (xOf (x0), y);
        else
            steps.lineTo (xOf (x0), y);

        steps.lineTo (xOf (x1), y);
    }

    g.setColour (Palette::accent.withAlpha (0.7f));
    g.strokePath (steps,
                  juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
}

void BackgroundArtwork::paintBitDepthKnob (juce::Graphics& g) const
{
    const auto c = bitDepthCentre;

    paintGroove (g, c, bitDepthPathRadius);

    // Scale inside the groove: a long mark every 10 %, short ones every 2.5 %.
    juce::Path major, minor;

    for (int i = 0; i <= 40; ++i)
    {
        const auto degrees = sweepStart + (sweepEnd - sweepStart) * i / 40.0;

        if (i % 4 == 0)
            major.addPath (radialMark (c, 118.0, 137.0, degrees, 3.0));
        else
            minor.addPath (radialMark (c, 127.0, 137.0, degrees, 2.0));
    }

    g.setColour (Palette::tickMinor);
    g.fillPath (minor);
    g.setColour (Palette::tickMajor);
    g.fillPath (major);

    const auto labelFont = font (typefaces.medium, 22.0f);

    for (const auto percent : { 0, 50, 100 })
    {
        const auto degrees = sweepStart + (sweepEnd - sweepStart) * percent / 100.0;
        drawTextAround (g, juce::String (percent), labelFont, polar (c, 101.0, degrees), Palette::textMid);
    }

    paintCap (g, c, 78.0);

    drawText (g, "BIT DEPTH", font (typefaces.semiBold, 27.0f, 0.2f), c.x, 712.0, Align::centre,
              Palette::textBright);
}

void BackgroundArtwork::paintSmallKnob (juce::Graphics& g, juce::Point<double> c, const juce::String& caption,
                                        const juce::StringArray& endLabels) const
{
    paintGroove (g, c, smallPathRadius);

    // Eight divisions around the outside.
    juce::Path marks;

    for (int i = 0; i <= 8; ++i)
    {
        // The middle one would touch the value box.
        if (i == 4)
            continue;

        const auto degrees = sweepStart + (sweepEnd - sweepStart) * i / 8.0;
        const auto isEnd = i == 0 || i == 8;
        marks.addPath (radialMark (c, 70.0, isEnd ? 79.0 : 75.0, degrees, isEnd ? 3.0 : 2.0));
    }

    g.setColour (Palette::tickMajor.withAlpha (0.8f));
    g.fillPath (marks);

    const auto labelFont = font (typefaces.medium, 20.0f);
    drawTextAround (g, endLabels[0], labelFont, polar (c, 93.0, sweepStart), Palette::textMid);
    drawTextAround (g, endLabels[1], labelFont, polar (c, 93.0, sweepEnd), Palette::textMid);

    paintCap (g, c, 27.0);

    drawText (g, caption, font (typefaces.semiBold, 27.0f, 0.2f), c.x, 600.0, Align::centre,
              Palette::textBright);
}

void BackgroundArtwork::paintFooter (juce::Graphics& g) const
{
    const auto footerFont = font (typefaces.medium, 21.0f, 0.22f);
    const auto baseline = 900.0;
    drawText (g, juce::String (juce::CharPointer_UTF8 ("DRIVE  \xc2\xb7  REQUANTISE  \xc2\xb7  BLEND")),
              footerFont, 64.0, baseline, Align::left, Palette::textDim);
    drawText (g, "ferrowyn.com", font (typefaces.medium, 21.0f, 0.04f), 1536.0, baseline, Align::right,
              Palette::textDim);
}

void BackgroundArtwork::paintValueBoxes (juce::Graphics& g) const
{
    // The knobs' value boxes draw white text with a transparent fill over these areas.
    g.setColour (Palette::valueBox);

    for (const auto& box : valueBoxes)
        g.fillRect (box);
}
