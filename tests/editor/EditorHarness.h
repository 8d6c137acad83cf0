#pragma once

#include "juce-fixes/MessageLoop.h"
#include "common/ProcessorHarness.h"
#include "editor/PluginEditor.h"

#include "X11Session.h"

#include <gtest/gtest.h>

using Editor = QuendrixVocalBitCrusherPluginAudioProcessorEditor;

inline void runMessageLoopFor (int milliseconds)
{
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

/** What each knob of the editor is, where it is and where its dot goes, in window pixels. */
struct KnobCase
{
    const char* parameterId;
    const char* suffix;
    juce::Rectangle<int> bounds;
    const char* defaultText;
    float end, defaultValue;
    juce::Point<double> dialCentre;
    double pathRadius;
};

inline const KnobCase knobCases[] = {
    { "bitDepthCrush", " %", { 45, 120, 210, 210 }, "0.00 %", 100.0f, 0.0f, { 150.0, 235.0 }, 81.0 },
    { "bitCrushGain", " dB", { 543, 176, 96, 96 }, "0.00 dB", 24.0f, 0.0f, { 591.0, 234.0 }, 24.0 },
    { "bitCrushMix", " %", { 658, 176, 96, 96 }, "100.00 %", 100.0f, 100.0f, { 706.0, 234.0 }, 24.0 },
};

/** The dot's centre for a normalised value: clockwise from 216 degrees to 504 degrees. */
inline juce::Point<double> dotCentre (const KnobCase& knob, double normalisedValue)
{
    const auto radians = (216.0 + 288.0 * normalisedValue) * juce::MathConstants<double>::pi / 180.0;
    return { knob.dialCentre.x + knob.pathRadius * std::sin (radians),
             knob.dialCentre.y - knob.pathRadius * std::cos (radians) };
}

/** The value box of a knob: its text box label, a child of the slider. */
inline juce::Label* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

/** An editor made the way JUCE's plug-in wrapper makes it, optionally in a window of its own. */
class EditorFixture : public testing::Test
{
protected:
    void TearDown() override
    {
        closeEditor();
        EXPECT_EQ (X11Session::getErrorCount(), errorsAtStart)
            << "last X error: " << X11Session::getLastError();
    }

    Editor& openEditor()
    {
        editor.reset (processor.createEditorIfNeeded());
        auto* ours = dynamic_cast<Editor*> (editor.get());

        if (ours == nullptr)
            throw std::runtime_error ("createEditor gives another class");

        return *ours;
    }

    /** As a host's window: the editor on the desktop, shown, its window mapped. */
    Editor& openEditorInWindow()
    {
        auto& e = openEditor();
        e.setTopLeftPosition (0, 0);
        e.addToDesktop (0);
        e.setVisible (true);
        EXPECT_TRUE (runMessageLoopUntil ([&e] { return e.isShowing(); }));
        return e;
    }

    void closeEditor()
    {
        editor.reset();
        runMessageLoopFor (20);
    }

    juce::Slider& knob (size_t index)
    {
        auto* slider = dynamic_cast<juce::Slider*> (editor->getChildComponent ((int) index));

        if (slider == nullptr)
            throw std::runtime_error ("child " + std::to_string (index) + " is no Slider");

        return *slider;
    }

    juce::RangedAudioParameter& parameterOf (size_t index)
    {
        return parameter (processor, knobCases[index].parameterId);
    }

    /** Presses, moves and releases the left button through the window, as X events do. */
    void mouse (juce::Point<float> position, bool buttonDown, juce::int64 time)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, position,
            buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys::noModifiers,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        auto time = nextEventTime();
        mouse (from, false, time);
        mouse (from, true, time += 10);

        for (int step = 1; step <= 10; ++step)
            mouse (from + (to - from) * (step / 10.0f), true, time += 10);

        mouse (to, false, time += 10);
        runMessageLoopFor (10);
    }

    void click (juce::Point<float> at, int times = 1)
    {
        auto time = nextEventTime();
        mouse (at, false, time);

        for (int i = 0; i < times; ++i)
        {
            mouse (at, true, time += 30);
            mouse (at, false, time += 30);
        }

        runMessageLoopFor (10);
    }

    juce::int64 nextEventTime()
    {
        // Far enough from the last click that no two gestures count as one double-click.
        eventTime = juce::jmax (eventTime + 1000, juce::Time::currentTimeMillis());
        return eventTime;
    }

    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int errorsAtStart = X11Session::getErrorCount();
    juce::int64 eventTime = 0;
};
