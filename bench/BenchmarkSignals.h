#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

/** The block the crusher benchmarks process: stereo, 512 samples per channel, at 48 kHz. */
namespace BenchmarkBlock
{
constexpr size_t numChannels = 2;
constexpr size_t numSamples = 512;
constexpr float sampleRate = 48000.0f;

/** A voice-like signal: a few partials below full scale, different in each channel. */
inline std::vector<std::vector<float>> music (size_t channelCount, size_t length)
{
    std::vector<std::vector<float>> channels (channelCount, std::vector<float> (length));

    for (size_t c = 0; c < channelCount; ++c)
        for (size_t i = 0; i < length; ++i)
        {
            const double t = (double) i / sampleRate;
            channels[c][i] = (float) (0.45 * std::sin (2.0 * M_PI * 220.0 * t + (double) c)
                                      + 0.25 * std::sin (2.0 * M_PI * 1330.0 * t)
                                      + 0.1 * std::sin (2.0 * M_PI * 4100.0 * t + 0.5 * (double) c));
        }

    return channels;
}

/** The benchmark block of that signal. */
inline std::vector<std::vector<float>> music()
{
    return music (numChannels, numSamples);
}

/** The same shape scaled into the subnormal range, as a decaying tail leaves it. */
inline std::vector<std::vector<float>> denormal()
{
    auto channels = music();

    for (auto& channel : channels)
        for (auto& sample : channel)
            sample *= 1.0e-39f;

    return channels;
}
} // namespace BenchmarkBlock
