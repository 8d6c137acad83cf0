// The built module loaded as a host loads it and driven through the SDK's interfaces alone,
// against the plain per-sample reference at the same block size and channel count, so that
// everything a host pays for per block counts: the wrapper's parameter queues, its bus
// mapping and copies, the processor and the stage. The block sizes run from one sample to
// 4096, mono and stereo; bench/ratios.py turns a run into the table of ratios and of the
// cost per sample against 512-sample blocks.
//
// $QUENDRIX_VST3_MODULE names another module to load (an older build, say), so that two
// builds can be compared by the same host.

#include "BenchmarkSignals.h"

#include "Vst3Host.h"
#include "common/ReferenceStage.h"
#include "dsp/kernels/FloatingPointMode.h"
#include "module/QuendrixIds.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>

namespace
{
using namespace Steinberg;

/** The two settings the ramps move between, in the parameters' own units. */
struct Setting
{
    float bitDepth, gainDb, mix;
};

constexpr Setting uneven { 33.33f, 6.02f, 27.3f };
constexpr Setting moved { 71.5f, 19.5f, 88.0f };

/** One parameter's points for a block, with room for a few and no allocation after
    construction, as a host's queues are reused from block to block. */
class FixedQueue : public vst3host::HostObject<Vst::IParamValueQueue>
{
public:
    void reset (Vst::ParamID id) noexcept
    {
        paramId = id;
        numPoints = 0;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= numPoints)
            return kResultFalse;

        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        if (numPoints == (int32) points.size())
            return kResultFalse;

        index = numPoints++;
        points[(size_t) index] = { sampleOffset, value };
        return kResultTrue;
    }

private:
    Vst::ParamID paramId = 0;
    int32 numPoints = 0;
    std::array<std::pair<int32, Vst::ParamValue>, 4> points {};
};

/** The parameter changes of one process() call, for the host's input and the plug-in's
    output alike, cleared before each call. */
class FixedChanges : public vst3host::HostObject<Vst::IParameterChanges>
{
public:
    FixedChanges()
    {
        for (auto& queue : queues)
            queue = owned (new FixedQueue());
    }

    void clear() noexcept { numQueues = 0; }

    /** Adds one point at the start of the block, as a host does for an automation value. */
    void add (Vst::ParamID id, Vst::ParamValue value)
    {
        int32 index = 0;

        if (auto* queue = addParameterData (id, index))
            queue->addPoint (0, value, index);
    }

    int32 PLUGIN_API getParameterCount() override { return numQueues; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < numQueues ? queues[(size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < numQueues; ++i)
        {
            if (queues[(size_t) i]->getParameterId() == id)
            {
                index = i;
                return queues[(size_t) i].get();
            }
        }

        if (numQueues == (int32) queues.size())
            return nullptr;

        index = numQueues++;
        queues[(size_t) index]->reset (id);
        return queues[(size_t) index].get();
    }

private:
    std::array<IPtr<FixedQueue>, 8> queues;
    int32 numQueues = 0;
};

/** The module, loaded once for the whole run as a host keeps it loaded. */
vst3host::Module& loadedModule()
{
    static vst3host::Module module (vst3host::Module::defaultPath());
    return module;
}

/** One instance with a host's buffers for blocks of one size: separate input and output
    buffers per channel, reused from block to block, a process context that moves on, and
    reused parameter queues. Nothing in process() allocates on the host's side. */
struct ModuleRun
{
    ModuleRun (int32 channelCount, int32 blockSize)
        : instance (loadedModule()),
          input (BenchmarkBlock::music ((size_t) channelCount, (size_t) blockSize)),
          output (input)
    {
        if (channelCount == 1)
        {
            Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
            instance.processor()->setBusArrangements (&mono, 1, &mono, 1);
        }

        started = instance.startProcessing (BenchmarkBlock::sampleRate, blockSize) == kResultOk;

        for (int32 c = 0; c < channelCount; ++c)
        {
            inputPointers.push_back (input[(size_t) c].data());
            outputPointers.push_back (output[(size_t) c].data());
        }

        inputBus.numChannels = channelCount;
        inputBus.channelBuffers32 = inputPointers.data();
        outputBus.numChannels = channelCount;
        outputBus.channelBuffers32 = outputPointers.data();

        context.state = Vst::ProcessContext::kPlaying;
        context.sampleRate = BenchmarkBlock::sampleRate;

        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        data.inputParameterChanges = inputChanges;
        data.outputParameterChanges = outputChanges;
        data.processContext = &context;
    }

    void set (const Setting& s)
    {
        inputChanges->add (QuendrixIds::bitDepth, s.bitDepth / 100.0);
        inputChanges->add (QuendrixIds::gain, s.gainDb / 24.0);
        inputChanges->add (QuendrixIds::mix, s.mix / 100.0);
    }

    bool process()
    {
        outputChanges->clear();
        const auto result = instance.processor()->process (data);
        inputChanges->clear();
        context.projectTimeSamples += data.numSamples;
        context.continousTimeSamples += data.numSamples;

        benchmark::DoNotOptimize (outputPointers[0]);
        benchmark::ClobberMemory();
        return result == kResultOk;
    }

    /** Sets the uneven setting and lets every ramp, the prepare's fade-in included, run out. */
    bool settle()
    {
        set (uneven);
        auto ok = true;

        for (int32 done = 0; done < 4 * (int32) BenchmarkBlock::sampleRate / 10; done += data.numSamples)
            ok = process() && ok;

        return ok;
    }

    vst3host::PluginInstance instance;
    vst3host::Channels input, output;
    std::vector<float*> inputPointers, outputPointers;
    Vst::AudioBusBuffers inputBus, outputBus;
    Vst::ProcessContext context {};
    IPtr<FixedChanges> inputChanges = owned (new FixedChanges());
    IPtr<FixedChanges> outputChanges = owned (new FixedChanges());
    Vst::ProcessData data;
    bool started = false;
};

int64_t samplesPerBlock (const benchmark::State& state)
{
    return state.range (0) * state.range (1);
}

/** Steady: the parameters stand still and the host sends empty parameter changes. With
    ramping, the host sends a new value of all three parameters at the start of every block,
    between two settings, as automation does: every block starts a ramp of 960 steps (20 ms
    at 48 kHz), which at blocks of up to 512 samples per channel never runs out.
    With hostFlushes, the host's thread runs with denormals flushed, as most hosts' audio
    threads do; otherwise in the mode the benchmark's thread came with. */
void module (benchmark::State& state, bool ramping, bool hostFlushes)
{
    const auto blockSize = (int32) state.range (1);
    ModuleRun run ((int32) state.range (0), blockSize);

    if (loadedModule().factory() == nullptr || ! run.started || ! run.settle())
    {
        state.SkipWithError (("the module did not process: " + loadedModule().error()).c_str());
        return;
    }

    bool up = false;
    auto ok = true;
    const auto hostMode = FloatingPointMode::get();

    if (hostFlushes)
        FloatingPointMode::set (hostMode | FloatingPointMode::flushDenormals);

    for (auto _ : state)
    {
        if (ramping)
        {
            up = ! up;
            run.set (up ? moved : uneven);
        }

        ok = run.process() && ok;
    }

    FloatingPointMode::set (hostMode);

    if (! ok)
        state.SkipWithError ("process() failed");

    state.SetItemsProcessed (state.iterations() * samplesPerBlock (state));
}

/** The plain per-sample reference on the same blocks, with the same ramps, in place on a
    fresh copy of the input every block. */
void naiveBlocks (benchmark::State& state, bool ramping)
{
    const auto numChannels = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto input = BenchmarkBlock::music ((size_t) numChannels, (size_t) blockSize);
    auto work = input;
    std::vector<float*> pointers;

    for (auto& channel : work)
        pointers.push_back (channel.data());

    ReferenceStage reference;
    reference.prepare (BenchmarkBlock::sampleRate);
    reference.setTargets (uneven.bitDepth, uneven.gainDb, uneven.mix);
    bool up = false;

    for (auto _ : state)
    {
        if (ramping)
        {
            up = ! up;
            const auto& s = up ? moved : uneven;
            reference.setTargets (s.bitDepth, s.gainDb, s.mix);
        }

        for (size_t c = 0; c < work.size(); ++c)
            std::memcpy (work[c].data(), input[c].data(), (size_t) blockSize * sizeof (float));

        reference.process (pointers.data(), numChannels, blockSize);
        benchmark::DoNotOptimize (pointers[0]);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * samplesPerBlock (state));
}

void blockSizes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "channels", "block" })->ArgsProduct ({ { 1, 2 }, { 1, 16, 32, 64, 128, 512, 4096 } });
}
} // namespace

BENCHMARK_CAPTURE (module, steady, false, false)->Apply (blockSizes);
BENCHMARK_CAPTURE (module, ramping, true, false)->Apply (blockSizes);
BENCHMARK_CAPTURE (module, steady_flushing_host, false, true)->Apply (blockSizes);
BENCHMARK_CAPTURE (module, ramping_flushing_host, true, true)->Apply (blockSizes);
BENCHMARK_CAPTURE (naiveBlocks, steady, false)->Apply (blockSizes);
BENCHMARK_CAPTURE (naiveBlocks, ramping, true)->Apply (blockSizes);
