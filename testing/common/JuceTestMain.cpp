#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processors start timers and post asynchronous updates, so the tests run with JUCE's
// message manager set up on the main thread, as in a host.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
