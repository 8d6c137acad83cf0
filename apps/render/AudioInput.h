#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Where a render's samples come from: an audio file or the built-in demo signal. */
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    virtual int getNumChannels() const = 0;
    virtual double getSampleRate() const = 0;

    /** The frames the input holds, as far as is known before reading them. */
    virtual juce::int64 getLength() const = 0;

    /** Fills the block's channels with the next frames, as many as the block holds, and
        returns how many there were: fewer only at the end. Throws a RenderFailure. */
    virtual int read (juce::AudioBuffer<float>& block) = 0;

    /** As read(), into numFrames frames whose channels' samples alternate, as in a file. */
    virtual int readInterleaved (float* frames, int numFrames) = 0;

    /** Ends a read that waits for its input, from another thread, when the render fails
        elsewhere; that read and any later one may then fail. */
    virtual void abandon() noexcept {}
};
