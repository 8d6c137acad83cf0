#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "LinearSmoother.h"
#include "kernels/CrusherKernels.h"

#include <atomic>
#include <cstdint>

/**
    The whole signal path: per sample an arctangent soft clipper, a small mix-dependent trim,
    a requantisation by truncation onto a coarse grid, and a blend with the dry input.

    Three linear smoothers carry the bit depth (percent), the mix (percent) and the drive (dB).
    Their targets are handed over without locks: any thread may call requestTargetUpdate(),
    and the audio thread reads the target sources at the start of the next process() or
    prepare(). The smoothers themselves are touched only by the thread that runs the stage.

    process() gives, bit for bit, what CrusherReference::crushSample gives with each
    sample's smoothed values, but it works in runs: while no smoother moves, the drive, trim and grid scale
    are worked out once and the run goes through vectorised kernels (CrusherKernels);
    while some move, only the moving ones are evaluated per sample, and a run ends where
    a ramp ends so that the rest is hoisted again.
*/
class CrusherStage
{
public:
    /** Uses the kernels that suit this processor (CrusherKernels::best()). */
    CrusherStage() noexcept;

    /** Uses the given kernels, so that tests and benchmarks can run each table. */
    explicit CrusherStage (const CrusherKernels& kernelsToUse) noexcept;

    /** The values the smoothers follow, in their own units. They belong to whoever owns
        the stage (the processor's raw parameter values) and must outlive it. */
    struct TargetSources
    {
        const std::atomic<float>* bitDepth = nullptr;
        const std::atomic<float>* gain = nullptr;
        const std::atomic<float>* mix = nullptr;
    };

    void setTargetSources (TargetSources newSources) noexcept;

    /** Marks the targets as changed. Wait-free and callable from any thread. */
    void requestTargetUpdate() noexcept;

    /** Fixes the ramp length at 20 ms and restarts the smoothers. A rate of 0 or less, NaN,
        or one so high that 20 ms of it would not fit an int, changes nothing (pending
        targets are still taken over). */
    void prepare (float sampleRate) noexcept;

    /** Crushes the block in place. Allocates nothing and takes no lock. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    using Smoother = LinearSmoother;

    /** The smoothers, for a look at where a ramp stands. */
    const Smoother& getBitDepthSmoother() const noexcept { return bitDepthSmoother; }
    const Smoother& getMixSmoother() const noexcept { return mixSmoother; }
    const Smoother& getGainSmoother() const noexcept { return gainSmoother; }

    /** The kernels this stage runs. */
    const CrusherKernels& getKernels() const noexcept { return kernels; }

private:
    Smoother bitDepthSmoother;
    Smoother mixSmoother;
    Smoother gainSmoother;

    void applyPendingTargets() noexcept;
    void refreshSettings() noexcept;
    size_t processRampRun (const float* input, float* output, size_t numSamples) noexcept;

    const CrusherKernels& kernels;
    TargetSources sources;
    std::atomic<bool> targetsChanged { false };

    // The hoisted values at the smoothers' targets, and the targets' bit patterns they
    // were worked out for.
    CrusherKernels::Settings settings;
    std::uint32_t settingsKey[3] = {};
    bool settingsValid = false;

    // Whether a target may have changed since refreshSettings() last looked.
    bool targetsMoved = true;
};
