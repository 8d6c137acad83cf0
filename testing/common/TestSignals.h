#pragma once

#include <cmath>
#include <vector>

/** A deterministic signal that reaches every region of the clipper and the quantiser:
    a swept sine whose level grows past full scale, with exact zeros, tiny values and
    a few very large samples mixed in. */
inline std::vector<float> testSignal (int numSamples, int seed = 0)
{
    std::vector<float> samples ((size_t) numSamples);
    double phase = 0.1 * seed;

    for (int i = 0; i < numSamples; ++i)
    {
        phase += 0.01 + 0.2 * i / (double) numSamples;
        const double level = 0.05 + 1.6 * (i % 997) / 997.0;
        float value = (float) (level * std::sin (phase));

        if (i % 101 == 7)
            value = 0.0f;
        else if (i % 89 == 3)
            value = 1.0e-4f * value;
        else if (i % 211 == 5)
            value = (i % 2 == 0 ? 1.0e6f : -3.0e4f);

        samples[(size_t) i] = value;
    }

    return samples;
}

inline std::vector<std::vector<float>> testChannels (int numChannels, int numSamples)
{
    std::vector<std::vector<float>> channels;

    for (int c = 0; c < numChannels; ++c)
        channels.push_back (testSignal (numSamples, c + 1));

    return channels;
}
