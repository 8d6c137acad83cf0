#include "StressHarness.h"

#include "common/TestSignals.h"

#include <thread>

namespace
{
using namespace Stress;

// A user opening and closing the plug-in's window a thousand times in one session while
// automation plays. Every editor shows the parameters' current values, every window goes
// away with its editor, the X server reports no error, and in the AddressSanitizer tree
// LeakSanitizer checks at exit that nothing of the thousand editors stayed behind.
TEST (EditorStress, OpensAndClosesAThousandTimes)
{
    ASSERT_NE (xSession(), nullptr) << "run under xvfb-run";
    const auto xErrorsAtStart = X11Session::getErrorCount();

    constexpr int cycles = 1000;

    Processor processor;
    processor.prepareToPlay (44100.0, 256);

    // JUCE makes a few windows of its own once, with the first editor; count from there.
    auto first = openEditorInWindow (processor);
    ASSERT_NE (first, nullptr);
    closeEditor (first);
    const auto windowsWithoutEditor = xSession()->countWindows();

    int mismatchedKnobs = 0, windowsLeft = 0;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        // Automation moves one parameter from the audio thread before the window opens.
        const auto index = cycle % 3;
        const auto normalised = (float) ((cycle * 37) % 101) / 100.0f;
        auto& moved = parameter (processor, parameterIds[index]);
        std::thread automation ([&] { moved.setValueNotifyingHost (normalised); });
        automation.join();

        auto editor = openEditorInWindow (processor);
        ASSERT_NE (editor, nullptr) << "cycle " << cycle;
        ASSERT_EQ (processor.getActiveEditor(), editor.get());

        for (int i = 0; i < 3; ++i)
        {
            const auto* knob = knobOf (*editor, i);

            if (knob == nullptr || (float) knob->getValue() != plainValue (processor, parameterIds[i]))
                ++mismatchedKnobs;
        }

        closeEditor (editor);
        ASSERT_EQ (processor.getActiveEditor(), nullptr);

        if (cycle % 100 == 99 && xSession()->countWindows() != windowsWithoutEditor)
            ++windowsLeft;
    }

    EXPECT_EQ (mismatchedKnobs, 0);
    EXPECT_EQ (windowsLeft, 0);
    EXPECT_EQ (xSession()->countWindows(), windowsWithoutEditor);
    EXPECT_EQ (X11Session::getErrorCount(), xErrorsAtStart) << X11Session::getLastError();

    // The processor still works after it all.
    const auto out = processChannels (processor, testChannels (2, 256));
    for (const auto& channel : out)
        for (auto y : channel)
            ASSERT_TRUE (std::isfinite (y));
}
} // namespace
