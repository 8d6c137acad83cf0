#include "common/ProcessorHarness.h"
#include "common/AudioThread.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
// Parameters move on two threads while a third processes blocks, as host automation,
// a knob and the audio callback do at once. Under ThreadSanitizer nothing may race, and
// once the moves stop, one more block brings every target to its parameter's value.
TEST (ProcessorConcurrency, TargetsFollowParametersMovedFromOtherThreads)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 256);

    AudioThread audio (processor);

    const auto mover = [&] (std::vector<const char*> ids, unsigned seed)
    {
        return std::thread ([&processor, ids, seed]
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

            for (int i = 0; i < 20000; ++i)
                for (const auto* id : ids)
                    parameter (processor, id).setValueNotifyingHost (normalised (random));
        });
    };

    auto first = mover ({ ParameterIds::bitDepth, ParameterIds::mix }, 1);
    auto second = mover ({ ParameterIds::gain }, 2);
    first.join();
    second.join();

    while (audio.getBlockCount() < 10)
        std::this_thread::yield();

    audio.stop();

    processChannels (processor, testChannels (2, 64));

    const auto& stage = processor.getCrusherStage();
    EXPECT_EQ (stage.getBitDepthSmoother().getTargetValue(), plainValue (processor, ParameterIds::bitDepth));
    EXPECT_EQ (stage.getGainSmoother().getTargetValue(), plainValue (processor, ParameterIds::gain));
    EXPECT_EQ (stage.getMixSmoother().getTargetValue(), plainValue (processor, ParameterIds::mix));
}
} // namespace
