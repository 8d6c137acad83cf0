#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/**
    The whole signal path: per sample an arctangent soft clipper, a small mix-dependent trim,
    a requantisation by truncation onto a coarse grid, and a blend with the dry input.

    Three linear smoothers carry the bit depth (percent), the mix (percent) and the drive (dB).
    Their targets are handed over without locks: any thread may call requestTargetUpdate(),
    and the audio thread reads the target sources at the start of the next process() or
    prepare(). The smoothers themselves are touched only by the thread that runs the stage.
*/
class CrusherStage
{
public:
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

    /** Fixes the ramp length at 20 ms and restarts the smoothers. A rate of 0 or less
        changes nothing (pending targets are still taken over). */
    void prepare (float sampleRate) noexcept;

    /** Crushes the block in place. Allocates nothing and takes no lock. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** One sample through the clipper, trim, quantiser and blend, with the smoothed values
        of that sample. */
    static float crushSample (float x, float gainDb, float mixPercent, float bitDepthPercent) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bitDepthSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;

private:
    void applyPendingTargets() noexcept;

    TargetSources sources;
    std::atomic<bool> targetsChanged { false };
};
