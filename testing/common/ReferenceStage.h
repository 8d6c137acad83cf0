#pragma once

#include "dsp/CrusherReference.h"

#include <cmath>

/**
    An independent model of the crusher stage for the tests: linear ramps of
    floor(0.02 x rate) steps with the stepping rules the stage relies on, the prepare
    rules, channels as the outer loop over shared ramps, and the reference arithmetic.
    It uses nothing of the stage or of JUCE, so it can check both the stage in process
    and the built module through a host.
*/
struct ReferenceRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;
    int length = 0;

    void reset (float sampleRate)
    {
        length = (int) std::floor (0.02 * (double) sampleRate);
        current = target;
        remaining = 0;
    }

    // JUCE 7.0.5 compares targets exactly; later versions use a tolerance far below the
    // parameters' 0.01 steps, so the two agree for every value a parameter can take.
    void setTarget (float value)
    {
        if (value == target)
            return;

        target = value;

        if (length <= 0)
        {
            current = value;
            remaining = 0;
            return;
        }

        remaining = length;
        step = (target - current) / (float) length;
    }

    float next()
    {
        if (remaining <= 0)
            return target;

        --remaining;
        current = remaining > 0 ? current + step : target;
        return current;
    }

    bool isRamping() const { return remaining > 0; }
};

struct ReferenceStage
{
    ReferenceRamp bitDepth, mix, gain;

    void prepare (float sampleRate)
    {
        if (sampleRate <= 0.0f)
            return;

        bitDepth.reset (sampleRate);
        bitDepth.setTarget (0.0f);
        gain.reset (sampleRate);
        gain.setTarget (0.0f);
        mix.reset (sampleRate);
        mix.setTarget (100.0f);
    }

    void setTargets (float bitDepthPercent, float gainDb, float mixPercent)
    {
        bitDepth.setTarget (bitDepthPercent);
        gain.setTarget (gainDb);
        mix.setTarget (mixPercent);
    }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto g = gain.next();
                const auto m = mix.next();
                const auto b = bitDepth.next();
                channels[c][i] = CrusherReference::crushSample (channels[c][i], g, m, b);
            }
        }
    }
};
