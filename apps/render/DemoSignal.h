#pragma once

#include "AudioInput.h"

/**
    The built-in input of --demo: four seconds of a voice-like tone at 48 kHz in stereo.
    A sawtooth with vibrato sings a few syllables through three formant resonators whose
    vowel changes from syllable to syllable; two slightly detuned voices, one panned to each
    side, make it stereo. Made the same way every time, so that its renders can be compared.
*/
class DemoSignal : public AudioInput
{
public:
    DemoSignal();

    int getNumChannels() const override { return samples.getNumChannels(); }
    double getSampleRate() const override { return demoSampleRate; }
    juce::int64 getLength() const override { return samples.getNumSamples(); }
    int read (juce::AudioBuffer<float>& block) override;
    int readInterleaved (float* frames, int numFrames) override;

    static constexpr double demoSampleRate = 48000.0;
    static constexpr double demoSeconds = 4.0;

private:
    juce::AudioBuffer<float> samples;
    int position = 0;
};
