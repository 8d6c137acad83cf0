#include "CrusherStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The per-sample conversions of the smoothed values, written exactly as the reference
// (CrusherReference) writes them, so that hoisting them changes no rounding.
float driveFor (float gainDb) noexcept
{
    return gainDb > -100.0f ? powf (10.0f, gainDb * 0.05f) : 0.0f;
}

double trimFor (double wet) noexcept
{
    const double trimDb = wet * -0.25;
    return trimDb > -100.0 ? pow (10.0, trimDb * 0.05) : 0.0;
}

double wetFor (float mixPercent) noexcept
{
    return (double) mixPercent / 100.0;
}

double gridScaleFor (float bitDepthPercent) noexcept
{
    return pow (2.0, 16.0 - ((double) bitDepthPercent / 100.0) * 16.0);
}

/** True when 1 / scale is exact, so that a multiplication by it equals the division. */
bool isPowerOfTwo (double scale) noexcept
{
    if (! (scale > 0.0) || ! std::isfinite (scale))
        return false;

    int exponent = 0;
    return std::frexp (scale, &exponent) == 0.5 && exponent > -1021 && exponent < 1022;
}

std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace

CrusherStage::CrusherStage() noexcept
    : CrusherStage (CrusherKernels::best())
{
}

CrusherStage::CrusherStage (const CrusherKernels& kernelsToUse) noexcept
    : kernels (kernelsToUse)
{
}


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
    // The plain load first: the exchange is a full barrier, and most blocks change nothing.
    // Whatever the load misses, the next block's takes over.
    if (! targetsChanged.load (std::memory_order_relaxed) || ! targetsChanged.exchange (false, std::memory_order_acq_rel))
        return;

    // A change that lands after the exchange raises the flag again, so it is taken over
    // by the next block at the latest and no update is lost.
    // A value that is no number is no target: the smoother keeps the one it has, so that
    // one NaN that reached a parameter cannot turn every later sample into NaN.
    const auto follow = [] (Smoother& smoother, const std::atomic<float>* source)
    {
        if (source == nullptr)
            return;

        const auto target = source->load (std::memory_order_relaxed);

        if (! std::isnan (target))
            smoother.setTargetValue (target);
    };

    follow (bitDepthSmoother, sources.bitDepth);
    follow (gainSmoother, sources.gain);
    follow (mixSmoother, sources.mix);
    targetsMoved = true;
}

void CrusherStage::prepare (float sampleRate) noexcept
{
    // Targets announced before this call take effect first, exactly as if they had been
    // set when they were announced: before the first prepare that means at once.
    applyPendingTargets();

    constexpr double rampSeconds = 0.02;

    // JUCE's smoothers convert rampSeconds * sampleRate to an int; a rate for which that
    // overflows, or that is no number, leaves the stage as it is, like a rate of 0 or less.
    if (! (sampleRate > 0.0f) || ! ((double) sampleRate * rampSeconds < 2147483647.0))
        return;

    bitDepthSmoother.reset ((double) sampleRate, rampSeconds);
    bitDepthSmoother.setTargetValue (0.0f);

    gainSmoother.reset ((double) sampleRate, rampSeconds);
    gainSmoother.setTargetValue (0.0f);

    mixSmoother.reset ((double) sampleRate, rampSeconds);
    mixSmoother.setTargetValue (100.0f);
    targetsMoved = true;
}

void CrusherStage::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    applyPendingTargets();

    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    const auto numChannels = output.getNumChannels();
    const auto numSamples = output.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    refreshSettings();

    // While nothing ramps the channels are independent: two at a time through the kernel
    // that interleaves them, so that even a short block has two chains of work to overlap.
    if (! gainSmoother.isSmoothing() && ! mixSmoother.isSmoothing() && ! bitDepthSmoother.isSmoothing())
    {
        size_t channel = 0;

        for (; channel + 1 < numChannels; channel += 2)
        {
            const float* sources[] = { input.getChannelPointer (channel), input.getChannelPointer (channel + 1) };
            float* destinations[] = { output.getChannelPointer (channel), output.getChannelPointer (channel + 1) };
            kernels.steadyPair (sources, destinations, numSamples, settings);
        }

        if (channel < numChannels)
            kernels.steady (input.getChannelPointer (channel), output.getChannelPointer (channel), numSamples, settings);

        return;
    }

    // Channels run one after another and share the smoothers, so a ramp continues from
    // the end of one channel into the next.
    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        const auto* source = input.getChannelPointer (channel);
        auto* destination = output.getChannelPointer (channel);
        size_t done = 0;

        while (done < numSamples)
        {
            if (! gainSmoother.isSmoothing() && ! mixSmoother.isSmoothing() && ! bitDepthSmoother.isSmoothing())
            {
                kernels.steady (source + done, destination + done, numSamples - done, settings);
                break;
            }

            done += processRampRun (source + done, destination + done, numSamples - done);
        }
    }
}

void CrusherStage::refreshSettings() noexcept
{
    // The settings depend on the targets alone, which only applyPendingTargets() and
    // prepare() set: most blocks find them where the last block left them.
    if (! targetsMoved)
        return;

    targetsMoved = false;

    // A smoother that does not move stands at its target, so the targets give every value
    // that is constant over a run.
    const float gainDb = gainSmoother.getTargetValue();
    const float mixPercent = mixSmoother.getTargetValue();
    const float bitDepthPercent = bitDepthSmoother.getTargetValue();
    const std::uint32_t key[3] = { bitsOf (gainDb), bitsOf (mixPercent), bitsOf (bitDepthPercent) };

    if (settingsValid && std::equal (std::begin (key), std::end (key), std::begin (settingsKey)))
        return;

    settings.drive = driveFor (gainDb);
    settings.wet = wetFor (mixPercent);
    settings.dry = 1.0 - settings.wet;
    settings.trim = trimFor (settings.wet);
    settings.gridScale = gridScaleFor (bitDepthPercent);
    settings.gridScaleIsPowerOfTwo = isPowerOfTwo (settings.gridScale);
    settings.inverseGridScale = settings.gridScaleIsPowerOfTwo ? 1.0 / settings.gridScale : 0.0;

    std::copy (std::begin (key), std::end (key), std::begin (settingsKey));
    settingsValid = true;
}

size_t CrusherStage::processRampRun (const float* input, float* output, size_t numSamples) noexcept
{
    // On the stack, not in the stage: a few kilobytes, written before they are read.
    CrusherKernels::RampValues values;
    float gainDb[CrusherKernels::rampCapacity];
    float mixPercent[CrusherKernels::rampCapacity];
    float bitDepthPercent[CrusherKernels::rampCapacity];

    const bool gainMoves = gainSmoother.isSmoothing();
    const bool mixMoves = mixSmoother.isSmoothing();
    const bool bitDepthMoves = bitDepthSmoother.isSmoothing();

    // The run ends after the sample on which any of the ramps ends, so that the next run
    // hoists that value too.
    auto count = std::min (numSamples, CrusherKernels::rampCapacity);

    for (const auto* smoother : { &gainSmoother, &mixSmoother, &bitDepthSmoother })
        if (smoother->isSmoothing())
            count = std::min (count, (size_t) smoother->getRemainingSteps());

    // The three ramps step in the lanes of one vector: each ramp is a chain of dependent
    // additions, and one vector addition steps all three. Per lane it is the ramp's own
    // addition; a standing ramp's lane adds 0 and is never read.
    using Lanes = float __attribute__ ((vector_size (16)));
    const auto stepOf = [] (const Smoother& smoother) { return smoother.isSmoothing() ? smoother.getStep() : 0.0f; };
    Lanes value { gainSmoother.getCurrentValue(), mixSmoother.getCurrentValue(), bitDepthSmoother.getCurrentValue(), 0.0f };
    const Lanes step { stepOf (gainSmoother), stepOf (mixSmoother), stepOf (bitDepthSmoother), 0.0f };

    for (size_t i = 0; i + 1 < count; ++i)
    {
        value += step;
        gainDb[i] = value[0];
        mixPercent[i] = value[1];
        bitDepthPercent[i] = value[2];
    }

    // The run's last sample: a ramp that ends on it lands on its target.
    const auto last = count - 1;
    value += step;

    const auto finish = [count, last] (Smoother& smoother, float* values, float next)
    {
        values[last] = (size_t) smoother.getRemainingSteps() == count ? smoother.getTargetValue() : next;
        smoother.advance ((int) count, values[last]);
    };

    if (gainMoves)
        finish (gainSmoother, gainDb, value[0]);

    if (mixMoves)
        finish (mixSmoother, mixPercent, value[1]);

    if (bitDepthMoves)
        finish (bitDepthSmoother, bitDepthPercent, value[2]);

    // The powers and the blend's weights of the whole run at once, as the kernels' table
    // works them out.
    if (gainMoves)
        kernels.drives (gainDb, values.drive, count);

    if (mixMoves)
    {
        kernels.weights (mixPercent, values.wet, values.dry, count);
        kernels.trims (mixPercent, values.trim, count);
    }

    if (bitDepthMoves)
        kernels.gridScales (bitDepthPercent, values.gridScale, count);

    // The kernel reads whole vectors, so every entry up to the end of the run's last vector
    // is set: the constant values throughout, the moving ones repeated past the run's end.
    const auto end = std::min (CrusherKernels::rampCapacity,
                               (count + CrusherKernels::widestVector - 1) / CrusherKernels::widestVector
                                   * CrusherKernels::widestVector);
    const auto fill = [count, end] (auto* column, bool moves, auto constant)
    {
        const auto from = moves ? count : 0;
        const auto value = moves ? column[count - 1] : constant;
        std::fill (column + from, column + end, value);
    };

    fill (values.drive, gainMoves, settings.drive);
    fill (values.wet, mixMoves, settings.wet);
    fill (values.dry, mixMoves, settings.dry);
    fill (values.trim, mixMoves, settings.trim);
    fill (values.gridScale, bitDepthMoves, settings.gridScale);

    kernels.ramp (input, output, count, values);
    return count;
}
