// The crusher stage against the plain per-sample reference and two floors, on the
// benchmark block. Every benchmark processes the whole block per iteration and reports
// samples per second; bench/ratios.py turns one run into the table of ratios.

#include "BenchmarkSignals.h"

#include "common/ReferenceStage.h"
#include "dsp/kernels/CrusherKernels.h"
#include "dsp/CrusherStage.h"
#include "dsp/kernels/ParameterPowers.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
using Channels = std::vector<std::vector<float>>;

constexpr auto samplesPerBlock = (int64_t) (BenchmarkBlock::numChannels * BenchmarkBlock::numSamples);

struct Setting
{
    float bitDepth, gainDb, mix;
};

// Bit depths 0 % and 50 % give powers of two for the grid scale, 33.33 % does not.
constexpr Setting defaults { 0.0f, 0.0f, 100.0f };
constexpr Setting halfway { 50.0f, 12.0f, 50.0f };
constexpr Setting uneven { 33.33f, 6.02f, 27.3f };
constexpr Setting extreme { 100.0f, 24.0f, 100.0f };

void copyBlock (const Channels& from, Channels& to)
{
    for (size_t c = 0; c < to.size(); ++c)
        std::memcpy (to[c].data(), from[c].data(), from[c].size() * sizeof (float));
}

/** Keeps the compiler from leaving out the work that wrote the block. */
void keepBlock (Channels& work)
{
    benchmark::DoNotOptimize (work[0].data());
    benchmark::DoNotOptimize (work[1].data());
    benchmark::ClobberMemory();
}

/** A stage wired as the processor wires it, with the buffers of one block. */
struct StageBench
{
    explicit StageBench (const CrusherKernels& kernels = CrusherKernels::best())
        : stage (kernels),
          input (BenchmarkBlock::music()),
          work (input)
    {
        stage.setTargetSources ({ &bitDepth, &gain, &mix });

        for (auto& channel : work)
            pointers.push_back (channel.data());
    }

    void set (const Setting& s)
    {
        bitDepth = s.bitDepth;
        gain = s.gainDb;
        mix = s.mix;
        stage.requestTargetUpdate();
    }

    void prepare()
    {
        stage.prepare (BenchmarkBlock::sampleRate);
        stage.requestTargetUpdate();
    }

    void processBlock()
    {
        // Fresh input every block, so that the output never feeds back.
        copyBlock (input, work);

        juce::dsp::AudioBlock<float> block (pointers.data(), pointers.size(), BenchmarkBlock::numSamples);
        stage.process (juce::dsp::ProcessContextReplacing<float> (block));
        keepBlock (work);
    }

    std::atomic<float> bitDepth { 0.0f }, gain { 0.0f }, mix { 100.0f };
    CrusherStage stage;
    Channels input, work;
    std::vector<float*> pointers;
};

void steadyState (benchmark::State& state, const CrusherKernels& kernels, Setting setting)
{
    StageBench bench (kernels);
    bench.set (setting);
    bench.prepare();

    for (int i = 0; i < 4; ++i) // let the prepare's fade-in run out
        bench.processBlock();

    for (auto _ : state)
        bench.processBlock();

    state.SetItemsProcessed (state.iterations() * samplesPerBlock);
    state.SetLabel (kernels.name);
}

/** Moves the named parameters between two values, a new ramp at every block: at 48 kHz a
    ramp lasts 960 of the block's 1024 steps. */
void ramping (benchmark::State& state, const CrusherKernels& kernels, bool bitDepth, bool gain, bool mix)
{
    StageBench bench (kernels);
    bench.set (uneven);
    bench.prepare();

    for (int i = 0; i < 4; ++i)
        bench.processBlock();

    bool up = false;

    for (auto _ : state)
    {
        up = ! up;
        bench.set ({ bitDepth ? (up ? 71.5f : uneven.bitDepth) : uneven.bitDepth,
                     gain ? (up ? 19.5f : uneven.gainDb) : uneven.gainDb,
                     mix ? (up ? 88.0f : uneven.mix) : uneven.mix });
        bench.processBlock();
    }

    state.SetItemsProcessed (state.iterations() * samplesPerBlock);
    state.SetLabel (kernels.name);
}

/** The plain per-sample reference: every conversion, every sample. */
void naive (benchmark::State& state, bool ramp)
{
    ReferenceStage reference;
    reference.setTargets (uneven.bitDepth, uneven.gainDb, uneven.mix);
    reference.prepare (BenchmarkBlock::sampleRate);
    reference.setTargets (uneven.bitDepth, uneven.gainDb, uneven.mix);

    const auto input = BenchmarkBlock::music();
    auto work = input;
    float* pointers[] = { work[0].data(), work[1].data() };
    bool up = false;

    for (auto _ : state)
    {
        if (ramp)
        {
            up = ! up;
            reference.setTargets (up ? 71.5f : uneven.bitDepth, up ? 19.5f : uneven.gainDb, up ? 88.0f : uneven.mix);
        }

        copyBlock (input, work);
        reference.process (pointers, 2, (int) BenchmarkBlock::numSamples);
        keepBlock (work);
    }

    state.SetItemsProcessed (state.iterations() * samplesPerBlock);
}

/** A floor: fill (input, work) writes the whole block from the benchmark block, every
    iteration. */
template <typename Fill>
void measureFloor (benchmark::State& state, Fill&& fill)
{
    const auto input = BenchmarkBlock::music();
    auto work = input;

    for (auto _ : state)
    {
        fill (input, work);
        keepBlock (work);
    }

    state.SetItemsProcessed (state.iterations() * samplesPerBlock);
}

/** The arctangent alone, the C runtime's, once per sample of the block. */
void atanfFloor (benchmark::State& state)
{
    measureFloor (state, [] (const Channels& input, Channels& work)
    {
        for (size_t c = 0; c < work.size(); ++c)
            for (size_t i = 0; i < work[c].size(); ++i)
                work[c][i] = atanf (input[c][i]);
    });
}

void memcpyFloor (benchmark::State& state)
{
    measureFloor (state, copyBlock);
}

/** A normal or a subnormal block at the default setting, with denormals flushed as in
    processBlock or kept as a host thread may leave them. */
void denormals (benchmark::State& state, bool subnormalInput, bool flush)
{
    StageBench bench;
    bench.set (defaults);

    if (subnormalInput)
        bench.input = BenchmarkBlock::denormal();

    const auto run = [&]
    {
        for (auto _ : state)
            bench.processBlock();
    };

    if (flush)
    {
        const juce::ScopedNoDenormals noDenormals;
        run();
    }
    else
    {
        run();
    }

    state.SetItemsProcessed (state.iterations() * samplesPerBlock);
}

/** One ramp run's conversions of a moving parameter: 64 values along a ramp, through the
    chosen table's vector powers or through powf and pow for each. */
void powers (benchmark::State& state, int power, bool vector)
{
    const auto& kernels = CrusherKernels::best();
    const float from[] = { 6.02f, 27.3f, 33.33f }, to[] = { 19.5f, 88.0f, 71.5f };
    float values[CrusherKernels::rampCapacity];
    float drives[CrusherKernels::rampCapacity];
    double results[CrusherKernels::rampCapacity];

    for (size_t i = 0; i < CrusherKernels::rampCapacity; ++i)
        values[i] = from[power] + (to[power] - from[power]) * (float) i / (float) CrusherKernels::rampCapacity;

    for (auto _ : state)
    {
        if (power == 0)
            (vector ? kernels.drives : ParameterPowers::runtimeDrives) (values, drives, CrusherKernels::rampCapacity);
        else if (power == 1)
            (vector ? kernels.trims : ParameterPowers::runtimeTrims) (values, results, CrusherKernels::rampCapacity);
        else
            (vector ? kernels.gridScales : ParameterPowers::runtimeGridScales) (values, results, CrusherKernels::rampCapacity);

        benchmark::DoNotOptimize (drives);
        benchmark::DoNotOptimize (results);
        benchmark::ClobberMemory();
    }

    state.SetLabel (vector ? kernels.name : "runtime");
}

const CrusherKernels& sse2() { return CrusherKernels::sse2(); }
const CrusherKernels& fallback() { return CrusherKernels::runtimeMaths(); }
const CrusherKernels& best() { return CrusherKernels::best(); }
} // namespace

BENCHMARK_CAPTURE (naive, steady, false);
BENCHMARK_CAPTURE (naive, ramp_all, true);

BENCHMARK_CAPTURE (steadyState, defaults, best(), defaults);
BENCHMARK_CAPTURE (steadyState, halfway, best(), halfway);
BENCHMARK_CAPTURE (steadyState, uneven, best(), uneven);
BENCHMARK_CAPTURE (steadyState, extreme, best(), extreme);
BENCHMARK_CAPTURE (steadyState, uneven_sse2, sse2(), uneven);
BENCHMARK_CAPTURE (steadyState, uneven_atanf_fallback, fallback(), uneven);

BENCHMARK_CAPTURE (ramping, bit_depth, best(), true, false, false);
BENCHMARK_CAPTURE (ramping, gain, best(), false, true, false);
BENCHMARK_CAPTURE (ramping, mix, best(), false, false, true);
BENCHMARK_CAPTURE (ramping, all, best(), true, true, true);
BENCHMARK_CAPTURE (ramping, all_sse2, sse2(), true, true, true);
BENCHMARK_CAPTURE (ramping, all_runtime_fallback, fallback(), true, true, true);

BENCHMARK_CAPTURE (powers, drive_vector, 0, true);
BENCHMARK_CAPTURE (powers, drive_runtime, 0, false);
BENCHMARK_CAPTURE (powers, trim_vector, 1, true);
BENCHMARK_CAPTURE (powers, trim_runtime, 1, false);
BENCHMARK_CAPTURE (powers, grid_scale_vector, 2, true);
BENCHMARK_CAPTURE (powers, grid_scale_runtime, 2, false);

BENCHMARK (atanfFloor);
BENCHMARK (memcpyFloor);

BENCHMARK_CAPTURE (denormals, normal_flushed, false, true);
BENCHMARK_CAPTURE (denormals, subnormal_flushed, true, true);
BENCHMARK_CAPTURE (denormals, normal_kept, false, false);
BENCHMARK_CAPTURE (denormals, subnormal_kept, true, false);
