#include "EditorHarness.h"

#include <thread>

namespace
{
using EditorWindow = EditorFixture;

TEST_F (EditorWindow, FixedSizeNotResizableNotOpaque)
{
    auto& e = openEditor();

    EXPECT_EQ (e.getWidth(), 800);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.resizableCorner.get(), nullptr);
    EXPECT_FALSE (e.isOpaque());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getActiveEditor(), &e);
}

// The children are the three knobs in order and nothing else (no resize corner), each a
// rotary knob with an editable value box above it, 80 x 20 and centred at its top.
TEST_F (EditorWindow, KnobsInOrderWithTheirBoundsAndValueBoxes)
{
    auto& e = openEditor();
    ASSERT_EQ (e.getNumChildComponents(), 3);

    for (size_t i = 0; i < std::size (knobCases); ++i)
    {
        const auto& expected = knobCases[i];
        SCOPED_TRACE (expected.parameterId);
        auto& k = knob (i);

        EXPECT_EQ (k.getBounds(), expected.bounds);
        EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::TextBoxAbove);
        EXPECT_TRUE (k.isTextBoxEditable());
        EXPECT_EQ (k.getTextValueSuffix(), expected.suffix);
        EXPECT_EQ (k.getMinimum(), 0.0);
        EXPECT_EQ (k.getMaximum(), (double) expected.end);
        EXPECT_EQ (k.getInterval(), (double) 0.01f); // the parameters' float step

        const auto params = k.getRotaryParameters();
        EXPECT_FLOAT_EQ (params.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        EXPECT_FLOAT_EQ (params.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
        EXPECT_TRUE (params.stopAtEnd);

        auto* box = valueBoxOf (k);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> ((expected.bounds.getWidth() - 80) / 2, 0, 80, 20));
        EXPECT_EQ (box->getText(), expected.defaultText);
    }
}

// Each knob goes through its own parameter, and the host hears of the drag as one gesture.
TEST_F (EditorWindow, DragOf250PixelsCoversTheRange)
{
    struct DragCase
    {
        size_t knob;
        float fromPlain;
        float upwards;
        float expectedPlain;
    };

    const DragCase cases[] = {
        { 0, 0.0f, 125.0f, 50.0f },   { 0, 0.0f, 250.0f, 100.0f },  { 0, 100.0f, -250.0f, 0.0f },
        { 0, 20.0f, 400.0f, 100.0f }, { 1, 0.0f, 125.0f, 12.0f },   { 1, 0.0f, 250.0f, 24.0f },
        { 1, 24.0f, -62.5f, 18.0f },  { 2, 100.0f, -250.0f, 0.0f }, { 2, 0.0f, 50.0f, 20.0f },
    };

    auto& e = openEditorInWindow();

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int begins = 0, ends = 0;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (knobCases[c.knob].parameterId) + " from " + juce::String (c.fromPlain)
                      + " up " + juce::String (c.upwards));
        auto& p = parameterOf (c.knob);
        setPlainValue (processor, knobCases[c.knob].parameterId, c.fromPlain);

        GestureCounter gestures;
        p.addListener (&gestures);

        const auto start = knobCases[c.knob].dialCentre.toFloat();
        drag (start, start - juce::Point<float> (0.0f, c.upwards));
        p.removeListener (&gestures);

        EXPECT_NEAR (plainValue (processor, knobCases[c.knob].parameterId), c.expectedPlain, 1.0e-4f);
        EXPECT_NEAR (knob (c.knob).getValue(), c.expectedPlain, 1.0e-4);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }

    EXPECT_TRUE (e.isShowing());
}

TEST_F (EditorWindow, DoubleClickReturnsToTheDefault)
{
    openEditorInWindow();

    for (size_t i = 0; i < std::size (knobCases); ++i)
    {
        const auto& k = knobCases[i];
        SCOPED_TRACE (k.parameterId);
        setPlainValue (processor, k.parameterId, k.end * 0.37f);

        click (k.dialCentre.toFloat(), 2);

        EXPECT_EQ (plainValue (processor, k.parameterId), k.defaultValue);
        EXPECT_EQ (valueBoxOf (knob (i))->getText(), k.defaultText);
    }
}

// A click opens the value box for typing; the number sets the parameter with or without
// the suffix, and a number beyond the range is clamped to it.
TEST_F (EditorWindow, TypedValuesSetTheParameter)
{
    struct TypedCase
    {
        size_t knob;
        const char* typed;
        float expectedPlain;
        const char* shown;
    };

    const TypedCase cases[] = {
        { 0, "37.5", 37.5f, "37.50 %" },    { 0, "12.25 %", 12.25f, "12.25 %" },
        { 0, "150", 100.0f, "100.00 %" },   { 0, "-20 %", 0.0f, "0.00 %" },
        { 1, "12 dB", 12.0f, "12.00 dB" },  { 1, "6.25", 6.25f, "6.25 dB" },
        { 1, "30 dB", 24.0f, "24.00 dB" },  { 2, "42", 42.0f, "42.00 %" },
        { 2, "250 %", 100.0f, "100.00 %" },
    };

    auto& e = openEditorInWindow();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (knobCases[c.knob].parameterId) + " typed \"" + c.typed + "\"");
        setPlainValue (processor, knobCases[c.knob].parameterId, knobCases[c.knob].end * 0.5f);

        auto* box = valueBoxOf (knob (c.knob));
        ASSERT_NE (box, nullptr);
        click (e.getLocalPoint (box, box->getLocalBounds().getCentre()).toFloat());

        auto* textEditor = box->getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr) << "the click did not open the value box";
        ASSERT_TRUE (runMessageLoopUntil ([textEditor] { return textEditor->hasKeyboardFocus (false); }));

        // Keys arrive through the window as the X server delivers them.
        auto* peer = e.getPeer();
        peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)); // select all

        for (const auto character : juce::String (c.typed))
            peer->handleKeyPress (
                juce::KeyPress ((int) character, juce::ModifierKeys::noModifiers, character));

        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        runMessageLoopFor (10);

        EXPECT_EQ (box->getCurrentTextEditor(), nullptr);
        EXPECT_NEAR (plainValue (processor, knobCases[c.knob].parameterId), c.expectedPlain, 1.0e-4f);
        EXPECT_EQ (box->getText(), c.shown);
    }
}

// Host automation arrives on other threads; the knob follows on the message thread only.
TEST_F (EditorWindow, ParameterChangeFromAnotherThreadMovesTheKnobOnTheMessageThread)
{
    openEditor();

    for (size_t i = 0; i < std::size (knobCases); ++i)
    {
        const auto& k = knobCases[i];
        SCOPED_TRACE (k.parameterId);
        const auto before = knob (i).getValue();

        std::thread automation ([this, i] { parameterOf (i).setValueNotifyingHost (0.75f); });
        automation.join();

        EXPECT_EQ (knob (i).getValue(), before) << "the knob moved off the message thread";
        EXPECT_TRUE (runMessageLoopUntil ([&] { return knob (i).getValue() == k.end * 0.75; }));
        EXPECT_EQ (valueBoxOf (knob (i))->getText(), juce::String (k.end * 0.75f, 2) + k.suffix);
    }
}

TEST_F (EditorWindow, ReopenedEditorShowsTheCurrentValues)
{
    openEditor();
    setPlainValue (processor, ParameterIds::bitDepth, 64.0f);
    closeEditor();

    // Changes while no editor is open.
    setPlainValue (processor, ParameterIds::gain, 9.5f);
    setPlainValue (processor, ParameterIds::mix, 30.0f);

    openEditor();
    const float expected[] = { 64.0f, 9.5f, 30.0f };
    const char* const texts[] = { "64.00 %", "9.50 dB", "30.00 %" };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (knob (i).getValue(), expected[i]);
        EXPECT_EQ (valueBoxOf (knob (i))->getText(), texts[i]);
    }
}

// The colours go onto the module's default look-and-feel, which every component without
// a look-and-feel of its own uses, and they stay there after the editor has closed.
TEST_F (EditorWindow, ColoursStaySetOnTheDefaultLookAndFeel)
{
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::red);
    defaultLookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::red);
    defaultLookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);

    auto& e = openEditor();
    EXPECT_EQ (&e.getLookAndFeel(), &defaultLookAndFeel);

    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (&knob (i).getLookAndFeel(), &defaultLookAndFeel);

    closeEditor();

    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::thumbColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::rotarySliderOutlineColourId),
               juce::Colour (0x00ffffff));
    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::rotarySliderFillColourId),
               juce::Colour (0x00ffffff));

    // The value boxes keep the default dark scheme: white text, no fill, a grey outline.
    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::textBoxBackgroundColourId).getAlpha(), 0);
    EXPECT_EQ (defaultLookAndFeel.findColour (juce::Slider::textBoxOutlineColourId),
               juce::Colour (0xff8e989b));
}

// Open, close and reopen in a window many times, with the window's X resources created
// and destroyed each time; no X error, and the knobs work in the last one.
TEST_F (EditorWindow, OpensAndClosesInAWindowRepeatedly)
{
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        auto& e = openEditorInWindow();
        e.repaint();
        runMessageLoopFor (5);
        closeEditor();
        ASSERT_EQ (processor.getActiveEditor(), nullptr);
    }

    openEditorInWindow();
    const auto start = knobCases[1].dialCentre.toFloat();
    drag (start, start - juce::Point<float> (0.0f, 250.0f));
    EXPECT_EQ (plainValue (processor, ParameterIds::gain), 24.0f);
}
} // namespace
