// The whole plug-in in process: processBlock of one instance at a few block sizes, creating
// an instance, a state save plus load, and the editor's first paint.

#include "BenchmarkSignals.h"

#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using Processor = QuendrixVocalBitCrusherPluginAudioProcessor;

std::unique_ptr<Processor> preparedProcessor()
{
    auto processor = std::make_unique<Processor>();
    processor->setPlayConfigDetails (2, 2, BenchmarkBlock::sampleRate, (int) BenchmarkBlock::numSamples);
    processor->prepareToPlay (BenchmarkBlock::sampleRate, (int) BenchmarkBlock::numSamples);
    return processor;
}

/** processBlock of one stereo instance at steady settings, at the benchmark's block size
    and at the small ones of live work, where the per-block work shows. */
void processBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    auto processor = preparedProcessor();
    const auto input = BenchmarkBlock::music (2, (size_t) blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data(), blockSize);

        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * (int64_t) (2 * blockSize));
}

void instanceCreation (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto processor = std::make_unique<Processor>();
        benchmark::DoNotOptimize (processor.get());
    }
}

void stateSaveAndLoad (benchmark::State& state)
{
    auto processor = preparedProcessor();
    processor->getValueTreeState().getParameter (ParameterIds::bitDepth)->setValueNotifyingHost (0.37f);
    juce::MemoryBlock blob;

    for (auto _ : state)
    {
        blob.reset();
        processor->getStateInformation (blob);
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    state.counters["bytes"] = (double) blob.getSize();
}

/** A paint of the whole editor into an image, as a host's first paint of a new window:
    with `decode` the picture was dropped from JUCE's image cache before, as after five
    seconds without a paint, so the PNG is decoded again. */
void editorPaint (benchmark::State& state, bool decode)
{
    auto processor = preparedProcessor();
    QuendrixVocalBitCrusherPluginAudioProcessorEditor editor (*processor, processor->getValueTreeState());
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        if (decode)
            juce::ImageCache::releaseUnusedImages();

        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (400, 250));
    }
}

BENCHMARK_CAPTURE (editorPaint, first_paint_with_decode, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorPaint, paint_from_cache, false)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK (processBlock)->ArgName ("block")->Arg (16)->Arg (32)->Arg (64)->Arg ((int64_t) BenchmarkBlock::numSamples);
BENCHMARK (instanceCreation)->Unit (benchmark::kMicrosecond);
BENCHMARK (stateSaveAndLoad)->Unit (benchmark::kMicrosecond);
