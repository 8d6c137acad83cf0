#include "DemoSignal.h"

#include <array>
#include <cmath>

namespace
{
struct Vowel
{
    double formants[3];
};

// Formant frequencies of a few vowels of an adult voice, in Hz: "ah", "eh", "ee", "oh", "oo".
constexpr Vowel vowels[] = { { { 730.0, 1090.0, 2440.0 } },
                             { { 530.0, 1840.0, 2480.0 } },
                             { { 270.0, 2290.0, 3010.0 } },
                             { { 570.0, 840.0, 2410.0 } },
                             { { 300.0, 870.0, 2240.0 } } };

constexpr double bandwidths[] = { 90.0, 110.0, 160.0 };
constexpr double formantGains[] = { 1.0, 0.5, 0.25 };

struct Syllable
{
    double start, length, pitch;
    int vowel;
};

// A short sung phrase: start and length in seconds, pitch in Hz, vowel.
constexpr Syllable phrase[] = { { 0.15, 0.50, 196.0, 0 }, { 0.75, 0.45, 220.0, 1 },
                                { 1.30, 0.60, 246.9, 3 }, { 2.00, 0.40, 220.0, 2 },
                                { 2.50, 0.90, 196.0, 0 }, { 3.50, 0.35, 174.6, 4 } };

/** The correction that takes the worst aliasing out of a sawtooth's jump. */
double polyBlep (double phase, double increment)
{
    if (phase < increment)
    {
        const auto t = phase / increment;
        return t + t - t * t - 1.0;
    }

    if (phase > 1.0 - increment)
    {
        const auto t = (phase - 1.0) / increment;
        return t * t + t + t + 1.0;
    }

    return 0.0;
}

/** A two-pole resonator whose centre may move from sample to sample. */
struct Resonator
{
    double process (double input, double frequency, double bandwidth, double sampleRate)
    {
        const auto radius = std::exp (-juce::MathConstants<double>::pi * bandwidth / sampleRate);
        const auto angle = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        const auto output = (1.0 - radius) * input + 2.0 * radius * std::cos (angle) * y1
                            - radius * radius * y2;
        y2 = y1;
        y1 = output;
        return output;
    }

    double y1 = 0.0, y2 = 0.0;
};

/** One singer: pitch, vibrato and vowel follow the phrase; the level follows each syllable. */
struct Voice
{
    Voice (double detuneIn, double vibratoPhaseIn) : detune (detuneIn), vibratoPhase (vibratoPhaseIn) {}

    double next (double time, double sampleRate)
    {
        const Syllable* current = nullptr;

        for (const auto& syllable : phrase)
            if (time >= syllable.start && time < syllable.start + syllable.length)
                current = &syllable;

        double level = 0.0;

        if (current != nullptr)
        {
            const auto inSyllable = time - current->start;
            const auto toEnd = current->start + current->length - time;
            const auto attack = juce::jmin (1.0, inSyllable / 0.04);
            const auto release = juce::jmin (1.0, toEnd / 0.08);
            level = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * juce::jmin (attack, release));

            // Vibrato that sets in a little after the onset, as a singer's does.
            const auto depth = 0.015 * juce::jmin (1.0, inSyllable / 0.2);
            const auto vibrato = std::sin (juce::MathConstants<double>::twoPi * 5.5 * time + vibratoPhase);
            pitch = current->pitch * detune * (1.0 + depth * vibrato);

            for (size_t i = 0; i < 3; ++i)
                targetFormants[i] = vowels[current->vowel].formants[i];
        }

        // The vowel glides over some 30 ms rather than jumping.
        const auto glide = 1.0 - std::exp (-1.0 / (0.03 * sampleRate));

        for (size_t i = 0; i < 3; ++i)
            formants[i] += glide * (targetFormants[i] - formants[i]);

        const auto increment = pitch / sampleRate;
        const auto saw = 2.0 * phase - 1.0 - polyBlep (phase, increment);
        phase += increment;

        if (phase >= 1.0)
            phase -= 1.0;

        double output = 0.0;

        for (size_t i = 0; i < 3; ++i)
            output += formantGains[i] * resonators[i].process (saw, formants[i], bandwidths[i], sampleRate);

        return level * output;
    }

    double detune, vibratoPhase;
    double phase = 0.0, pitch = phrase[0].pitch;
    std::array<double, 3> formants { vowels[0].formants[0], vowels[0].formants[1], vowels[0].formants[2] };
    std::array<double, 3> targetFormants = formants;
    std::array<Resonator, 3> resonators;
};
} // namespace

DemoSignal::DemoSignal()
{
    samples.setSize (2, (int) (demoSeconds * demoSampleRate));

    Voice left (1.0, 0.0), right (1.004, 1.3);
    double peak = 0.0;

    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        const auto time = i / demoSampleRate;
        const auto a = left.next (time, demoSampleRate);
        const auto b = right.next (time, demoSampleRate);
        const auto l = 0.75 * a + 0.25 * b;
        const auto r = 0.25 * a + 0.75 * b;
        samples.setSample (0, i, (float) l);
        samples.setSample (1, i, (float) r);
        peak = juce::jmax (peak, std::abs (l), std::abs (r));
    }

    // Peaks at -6 dBFS: loud enough that the crushing is plain to hear, with room for drive.
    if (peak > 0.0)
        samples.applyGain ((float) (0.5 / peak));
}

int DemoSignal::read (juce::AudioBuffer<float>& block)
{
    const auto count = juce::jmin (block.getNumSamples(), samples.getNumSamples() - position);

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
        block.copyFrom (channel, 0, samples, channel, position, count);

    position += count;
    return count;
}

int DemoSignal::readInterleaved (float* frames, int numFrames)
{
    const auto count = juce::jmin (numFrames, samples.getNumSamples() - position);
    const auto numChannels = samples.getNumChannels();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* source = samples.getReadPointer (channel, position);

        for (int i = 0; i < count; ++i)
            frames[i * numChannels + channel] = source[i];
    }

    position += count;
    return count;
}
