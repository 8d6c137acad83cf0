// Heap and resident memory per plug-in instance, in process: N prepared processors, then
// the same with an editor open on each and painted once (which decodes the background
// picture into JUCE's image cache, shared by all editors of the module).
//
//     quendrix_memory_probe [instances]

#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <juce_events/juce_events.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
struct Usage
{
    double heapBytes, residentBytes;
};

Usage usage()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    const auto heap = mallinfo2();
    return { (double) (heap.uordblks + heap.hblkhd), (double) resident * 4096.0 }; // mmapped blocks included
}

void report (const char* what, Usage before, Usage after, int count)
{
    std::printf ("%-44s heap %9.1f KiB, resident %9.1f KiB per instance (%d instances)\n", what,
                 (after.heapBytes - before.heapBytes) / count / 1024.0,
                 (after.residentBytes - before.residentBytes) / count / 1024.0, count);
}
} // namespace

int main (int argc, char** argv)
{
    const int count = argc > 1 ? std::max (1, std::atoi (argv[1])) : 50;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    using Processor = QuendrixVocalBitCrusherPluginAudioProcessor;
    std::vector<std::unique_ptr<Processor>> processors;

    // One instance first, so that one-off costs of the module (JUCE's singletons, the
    // kernel selection) are not counted per instance.
    processors.push_back (std::make_unique<Processor>());
    processors.back()->prepareToPlay (48000.0, 512);

    const auto start = usage();

    for (int i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<Processor>());
        processors.back()->setPlayConfigDetails (2, 2, 48000.0, 512);
        processors.back()->prepareToPlay (48000.0, 512);
    }

    const auto withProcessors = usage();
    report ("prepared processor", start, withProcessors, count);

    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    juce::Image canvas (juce::Image::ARGB, 800, 500, true);

    const auto openEditor = [&] (Processor& processor)
    {
        editors.push_back (std::make_unique<QuendrixVocalBitCrusherPluginAudioProcessorEditor> (
            processor, processor.getValueTreeState()));
        juce::Graphics g (canvas);
        editors.back()->paintEntireComponent (g, true);
    };

    // The first editor decodes the picture, which the others then share.
    openEditor (*processors.front());
    const auto withFirstEditor = usage();
    report ("first open editor (decoded picture included)", withProcessors, withFirstEditor, 1);

    for (int i = 1; i <= count; ++i)
        openEditor (*processors[(size_t) i]);

    report ("each further open editor", withFirstEditor, usage(), count);

    return 0;
}
