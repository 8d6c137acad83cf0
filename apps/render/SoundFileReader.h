#pragma once

#include "AudioInput.h"
#include "RenderFailure.h"

#include <sndfile.h>

#include <vector>

/**
    An audio file read through libsndfile, which checks its headers and reports the frames
    really present: WAV, RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Opus and MP3. A file
    whose header declares more frames than it holds is refused as truncated, never padded.
*/
class SoundFileReader : public AudioInput
{
public:
    /** Opens and checks the file; throws a RenderFailure with ExitCode::input and the reason. */
    explicit SoundFileReader (const juce::File& file);
    ~SoundFileReader() override;

    int getNumChannels() const override { return info.channels; }
    double getSampleRate() const override { return (double) info.samplerate; }
    /** 0 for a file that leaves its length open. */
    juce::int64 getLength() const override { return (juce::int64) info.frames; }

    /** Integer samples' size in bits; 0 for floating-point and compressed files. */
    int getBitsPerSample() const;

    /** Throws "truncated: N of M frames" when the file ends before its declared length. */
    int read (juce::AudioBuffer<float>& block) override;

private:
    RenderFailure endedEarly (juce::int64 framesRead, const juce::String& reason) const;

    juce::File file;
    SF_INFO info {};
    SNDFILE* handle = nullptr;
    juce::int64 declaredLength = 0;
    bool lengthKnown = true;
    juce::int64 position = 0;
    std::vector<float> interleaved;
    int chunkFrames = 0, chunkPosition = 0;
    static constexpr int framesPerRead = 1 << 14;

    JUCE_DECLARE_NON_COPYABLE (SoundFileReader)
};
