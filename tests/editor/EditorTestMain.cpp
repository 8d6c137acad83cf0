#include "X11Session.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <iostream>

// The editor tests open real windows on the X server (xvfb-run gives them one). This
// program is no JUCE application, so the X session is prepared here, before JUCE starts:
// thread support, an error handler that counts errors instead of ending the process, and
// the atoms a window manager would create.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    X11Session x11;

    if (! x11.isOpen())
    {
        std::cerr << "No X display: run the editor tests under xvfb-run.\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
