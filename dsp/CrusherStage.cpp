#include "CrusherStage.h"

#include <cmath>

void CrusherStage::setTargetSources (TargetSources newSources) noexcept
{
    sources = newSources;
}

void CrusherStage::requestTargetUpdate() noexcept
{
    // Release pairs with the acquiring exchange in applyPendingTargets(): whoever sees the
    // flag also sees the raw values that were stored before it was raised.
    targetsChanged.store (true, std::memory_order_release);
}

void CrusherStage::applyPendingTargets() noexcept
{
    if (! targetsChanged.exchange (false, std::memory_order_acq_rel))
        return;

    // A change that lands after the exchange raises the flag again, so it is taken over
    // by the next block at the latest and no update is lost.
    if (sources.bitDepth != nullptr)
        bitDepthSmoother.setTargetValue (sources.bitDepth->load (std::memory_order_relaxed));

    if (sources.gain != nullptr)
        gainSmoother.setTargetValue (sources.gain->load (std::memory_order_relaxed));

    if (sources.mix != nullptr)
        mixSmoother.setTargetValue (sources.mix->load (std::memory_order_relaxed));
}

void CrusherStage::prepare (float sampleRate) noexcept
{
    // Targets announced before this call take effect first, exactly as if they had been
    // set when they were announced: before the first prepare that means at once.
    applyPendingTargets();

    if (sampleRate <= 0.0f)
        return;

    constexpr double rampSeconds = 0.02;

    bitDepthSmoother.reset ((double) sampleRate, rampSeconds);
    bitDepthSmoother.setTargetValue (0.0f);

    gainSmoother.reset ((double) sampleRate, rampSeconds);
    gainSmoother.setTargetValue (0.0f);

    mixSmoother.reset ((double) sampleRate, rampSeconds);
    mixSmoother.setTargetValue (100.0f);
}

void CrusherStage::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    applyPendingTargets();

    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    const auto numChannels = output.getNumChannels();
    const auto numSamples = output.getNumSamples();

    // Channels run one after another and share the smoothers, so a ramp continues from
    // the end of one channel into the next.
    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        const auto* source = input.getChannelPointer (channel);
        auto* destination = output.getChannelPointer (channel);

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto gainDb = gainSmoother.getNextValue();
            const auto mixPercent = mixSmoother.getNextValue();
            const auto bitDepthPercent = bitDepthSmoother.getNextValue();

            destination[i] = crushSample (source[i], gainDb, mixPercent, bitDepthPercent);
        }
    }
}

float CrusherStage::crushSample (float x, float gainDb, float mixPercent, float bitDepthPercent) noexcept
{
    // Drive and soft clip, in single precision. The clipper spans -2 to +2.
    const float drive = juce::Decibels::decibelsToGain (gainDb);
    const float clipped = 2.0f * (0.63661975f * std::atan (drive * x));

    // A trim of up to -0.25 dB that grows with the mix, in double precision.
    const double mix = (double) mixPercent / 100.0;
    const double trim = juce::Decibels::decibelsToGain (mix * -0.25);
    const float trimmed = (float) ((double) clipped * trim);

    // Requantise by truncation toward zero onto a grid of 1 / 2^(16 - 16 * depth).
    const double gridScale = std::pow (2.0, 16.0 - ((double) bitDepthPercent / 100.0) * 16.0);
    const double scaled = (double) trimmed * gridScale;

    // Only a NaN input gets here as NaN; converting it to int would be undefined, and the
    // dry term makes the output NaN whatever the crushed term is.
    const int steps = std::isnan (scaled) ? 0 : (int) scaled;
    const float crushed = (float) ((double) steps / gridScale);

    return (float) (mix * (double) crushed + (1.0 - mix) * (double) x);
}
