// Renders a fixed grid of settings through a built module, as a host would, and writes the
// output to a file, so that the Windows module's sound can be compared with the Linux
// module's for the same input and settings (compare_renders.py).
//
//   quendrix_module_render <output file>   (the module: $QUENDRIX_VST3_MODULE or this build's)

#include "../module/QuendrixIds.h"
#include "Vst3Host.h"

#include "common/TestSignals.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace vst3host;

namespace
{
constexpr int numChannels = 2;
constexpr int numSamples = 16384;
constexpr int blockSize = 512;

// Normalised values in eighths, which every parameter maps to exactly.
const double bitDepths[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
const double gains[] = { 0.0, 0.5, 1.0 };
const double mixes[] = { 0.5, 1.0 };

template <typename T>
void put (std::ofstream& out, T value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof (value));
}

/** Runs one setting from a fresh instance. The settings are flushed and the instance
    activated a second time, which makes the smoothers start at their targets, so that
    the whole render runs at constant settings. */
bool render (Module& module, double bitDepth, double gain, double mix, Channels& output)
{
    PluginInstance plugin (module);

    if (plugin.processor() == nullptr || plugin.startProcessing (48000.0, blockSize) != kResultOk)
        return false;

    auto changes = owned (new ParameterChanges());
    changes->add (QuendrixIds::bitDepth, bitDepth);
    changes->add (QuendrixIds::gain, gain);
    changes->add (QuendrixIds::mix, mix);

    if (plugin.flushParameters (*changes) != kResultOk || plugin.stopProcessing() != kResultOk
        || plugin.startProcessing (48000.0, blockSize) != kResultOk)
        return false;

    const auto input = testChannels (numChannels, numSamples);
    output.assign (numChannels, {});

    for (int start = 0; start < numSamples; start += blockSize)
    {
        Channels block, blockOutput;

        for (const auto& channel : input)
            block.emplace_back (channel.begin() + start, channel.begin() + start + blockSize);

        if (plugin.process (block, blockOutput) != kResultTrue)
            return false;

        for (int c = 0; c < numChannels; ++c)
            output[(size_t) c].insert (output[(size_t) c].end(), blockOutput[(size_t) c].begin(),
                                       blockOutput[(size_t) c].end());
    }

    return plugin.shutDown();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quendrix_module_render <output file>" << std::endl;
        return 2;
    }

    Module module (Module::defaultPath());

    if (! module.error().empty())
    {
        std::cerr << "Cannot load " << Module::defaultPath() << ": " << module.error() << std::endl;
        return 1;
    }

    std::ofstream out (argv[1], std::ios::binary);
    out.write ("QRND", 4);
    put<std::uint32_t> (out, (std::uint32_t) (std::size (bitDepths) * std::size (gains) * std::size (mixes)));

    for (const auto bitDepth : bitDepths)
    {
        for (const auto gain : gains)
        {
            for (const auto mix : mixes)
            {
                Channels output;

                if (! render (module, bitDepth, gain, mix, output))
                {
                    std::cerr << "Rendering failed at " << bitDepth << " " << gain << " " << mix << std::endl;
                    return 1;
                }

                put (out, bitDepth);
                put (out, gain);
                put (out, mix);
                put<std::uint32_t> (out, numChannels);
                put<std::uint32_t> (out, numSamples);

                for (const auto& channel : output)
                    out.write (reinterpret_cast<const char*> (channel.data()),
                               (std::streamsize) (channel.size() * sizeof (float)));
            }
        }
    }

    out.close();

    if (! out || ! module.unload())
    {
        std::cerr << "Writing " << argv[1] << " or unloading the module failed" << std::endl;
        return 1;
    }

    return 0;
}
