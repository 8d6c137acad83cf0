#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The processor and the editor need JUCE's message manager, set up on the main thread
// as in a host.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
