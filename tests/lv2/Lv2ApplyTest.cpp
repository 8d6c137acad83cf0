#include "Lv2Host.h"

#include "common/AudioScenarios.h"
#include "common/FloatCompare.h"

#include "common/SndfileChannels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace audioscenarios;

/*
    lilv's lv2apply, a host that drives audio and control ports only and offers the plug-in
    no features at all, crushing a file with the three parameters set by their port symbols.
    It runs one sample at a time.
*/

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define QUENDRIX_SANITIZED_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUENDRIX_SANITIZED_BUILD 1
#endif

TEST (Lv2Apply, RendersAFileBitExactWithTheControlPortsItSets)
{
#ifdef QUENDRIX_SANITIZED_BUILD
    GTEST_SKIP() << "lv2apply is no sanitized program, so it cannot load a sanitized plug-in";
#endif

    const auto folder = std::filesystem::temp_directory_path() / ("quendrix-lv2apply-" + std::to_string (::getpid()));
    std::filesystem::create_directories (folder);
    const auto input = testChannels (2, 24000);
    ASSERT_TRUE (sndfilechannels::writeFloatWav ((folder / "in.wav").string(), input, 48000));

    const auto command = "LV2_PATH='" + lv2host::World::defaultPath() + "' lv2apply -i '" + (folder / "in.wav").string()
                         + "' -o '" + (folder / "out.wav").string()
                         + "' -c bitDepthCrush 50 -c bitCrushGain 12 -c bitCrushMix 70 " + lv2host::pluginUri;
    ASSERT_EQ (0, std::system (command.c_str())) << command;

    const auto output = sndfilechannels::read ((folder / "out.wav").string());
    std::filesystem::remove_all (folder);

    // The values reach the plug-in with its first run and ramp in from the defaults; one
    // sample per run, so each sample frame is a block of its own.
    ModelState model;
    model.prepare (48000.0);
    applyToModel ({ { ScenarioParameter::bitDepth, 0.5, 50.0f },
                    { ScenarioParameter::gain, 0.5, 12.0f },
                    { ScenarioParameter::mix, 0.7, 70.0f } },
                  model);

    Channels expected (2);

    for (size_t i = 0; i < input[0].size(); ++i)
    {
        const auto frame = model.expectedOutput ({ { input[0][i] }, { input[1][i] } });
        expected[0].push_back (frame[0][0]);
        expected[1].push_back (frame[1][0]);
    }

    EXPECT_TRUE (sameChannels (output, expected));
}
