#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

/**
    Sound files as channels of floats through libsndfile, for test programs that link no
    JUCE (the lv2apply test, the Ardour export check).
*/
namespace sndfilechannels
{
using Channels = std::vector<std::vector<float>>;

/** Every channel of the file; nothing when it cannot be read. */
inline Channels read (const std::string& path)
{
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        return {};

    std::vector<float> interleaved ((size_t) (info.frames * info.channels));
    sf_readf_float (file, interleaved.data(), info.frames);
    sf_close (file);

    Channels channels ((size_t) info.channels);

    for (size_t i = 0; i < interleaved.size(); ++i)
        channels[i % (size_t) info.channels].push_back (interleaved[i]);

    return channels;
}

/** A 32-bit float WAV file of the channels. */
inline bool writeFloatWav (const std::string& path, const Channels& channels, int sampleRate)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = (int) channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    std::vector<float> interleaved;

    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels)
            interleaved.push_back (channel[i]);

    const auto frames = sf_writef_float (file, interleaved.data(), (sf_count_t) channels[0].size());
    return sf_close (file) == 0 && frames == (sf_count_t) channels[0].size();
}
} // namespace sndfilechannels
