#pragma once

#include "AudioFiles.h"

#include "common/ProcessorHarness.h"
#include "common/ReferenceStage.h"

#include <algorithm>
#include <cmath>

/** The three settings in the parameters' own units. */
struct CrushSettings
{
    float bitDepth = 0.0f, volume = 0.0f, mix = 100.0f;
};

/** The value a parameter holds after a host has set it to the given one: the plug-in's own
    conversion to the normalised value VST3 carries and back, with its snapping to 0.01. */
inline CrushSettings asHeldByThePlugin (CrushSettings settings)
{
    Processor processor;
    const auto held = [&processor] (const char* id, float value)
    {
        auto& p = parameter (processor, id);
        return p.convertFrom0to1 (p.convertTo0to1 (value));
    };

    return { held (ParameterIds::bitDepth, settings.bitDepth), held (ParameterIds::gain, settings.volume),
             held (ParameterIds::mix, settings.mix) };
}

/** What a fresh instance makes of the input: activation at the file's rate, then the
    settings as targets, then optionally 50 ms of silence, then the input, all in blocks of
    the given size. */
inline Channels referenceRender (const Channels& input, double sampleRate, CrushSettings settings,
                                 bool preroll, int blockSize)
{
    const auto held = asHeldByThePlugin (settings);
    ReferenceStage stage;
    stage.prepare ((float) sampleRate);
    stage.setTargets (held.bitDepth, held.volume, held.mix);

    const auto numChannels = (int) input.size();
    const auto runBlocks = [&] (Channels& channels)
    {
        const auto length = channels.empty() ? 0 : (int) channels[0].size();

        for (int start = 0; start < length; start += blockSize)
        {
            std::vector<float*> pointers;

            for (auto& channel : channels)
                pointers.push_back (channel.data() + start);

            stage.process (pointers.data(), numChannels, std::min (blockSize, length - start));
        }
    };

    if (preroll)
    {
        const auto prerollLength = (size_t) std::lround (0.05 * sampleRate);
        Channels silence ((size_t) numChannels, std::vector<float> (prerollLength, 0.0f));
        runBlocks (silence);
    }

    auto output = input;
    runBlocks (output);
    return output;
}
