#include "StateBlobs.h"

#include "common/AudioThread.h"
#include "common/TestSignals.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{
Bytes blobWith (Values values)
{
    Processor source;
    setValues (source, values);
    return save (source);
}

void expectTargets (Processor& processor, Values expected)
{
    using namespace ParameterIds;
    const auto& stage = processor.getCrusherStage();
    EXPECT_EQ (stage.getBitDepthSmoother().getTargetValue(), legalValue (processor, bitDepth, expected.bitDepth));
    EXPECT_EQ (stage.getGainSmoother().getTargetValue(), legalValue (processor, gain, expected.gain));
    EXPECT_EQ (stage.getMixSmoother().getTargetValue(), legalValue (processor, mix, expected.mix));
}

// A restore mid-playback must move the signal path through its ramps, and only where a
// value really changed: an untouched parameter's smoother must not restart.
TEST (StateRestoreAudio, RestoredChangesRampOnlyTheirOwnSmoothers)
{
    struct Case
    {
        const char* name;
        Values restored;
        bool bitDepthRamps, gainRamps, mixRamps;
    };

    const Values start { 25.0f, 6.0f, 100.0f };

    const Case cases[] = {
        { "OnlyMix", { 25.0f, 6.0f, 40.0f }, false, false, true },
        { "OnlyGain", { 25.0f, 12.5f, 100.0f }, false, true, false },
        { "Everything", { 80.0f, 0.0f, 0.0f }, true, true, true },
        { "Nothing", start, false, false, false },
    };

    const auto block = testChannels (2, 64);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Processor processor;
        setValues (processor, start);
        processor.prepareToPlay (48000.0, 512);

        // 20 ms ramps at 48 kHz take 960 samples.
        for (int i = 0; i < 20; ++i)
            processChannels (processor, block);

        const auto& stage = processor.getCrusherStage();
        ASSERT_FALSE (stage.getBitDepthSmoother().isSmoothing() || stage.getGainSmoother().isSmoothing()
                      || stage.getMixSmoother().isSmoothing());
        expectTargets (processor, start);

        load (processor, blobWith (c.restored));
        processChannels (processor, block);

        EXPECT_EQ (stage.getBitDepthSmoother().isSmoothing(), c.bitDepthRamps);
        EXPECT_EQ (stage.getGainSmoother().isSmoothing(), c.gainRamps);
        EXPECT_EQ (stage.getMixSmoother().isSmoothing(), c.mixRamps);
        expectTargets (processor, c.restored);

        for (int i = 0; i < 20; ++i)
            processChannels (processor, block);

        EXPECT_EQ (stage.getBitDepthSmoother().getCurrentValue(), stage.getBitDepthSmoother().getTargetValue());
        EXPECT_EQ (stage.getGainSmoother().getCurrentValue(), stage.getGainSmoother().getTargetValue());
        EXPECT_EQ (stage.getMixSmoother().getCurrentValue(), stage.getMixSmoother().getTargetValue());
        expectTargets (processor, c.restored);
    }
}

// A host loads and saves on its own thread while the audio callback keeps running and the
// message thread is busy elsewhere. Under ThreadSanitizer nothing may race; every save
// right after a load returns the loaded bytes, and afterwards the parameters, the smoother
// targets and a fresh save all agree with the last blob that was accepted.
TEST (StateConcurrency, LoadsAndSavesWhileAudioRuns)
{
    struct Entry
    {
        Bytes blob;
        Values values;
        bool usable;
    };

    std::mt19937 random (7);
    std::uniform_int_distribution<int> percentSteps (0, 10000), gainSteps (0, 2400);
    std::vector<Entry> pool;

    for (int i = 0; i < 40; ++i)
    {
        const Values values { (float) percentSteps (random) * 0.01f, (float) gainSteps (random) * 0.01f,
                              (float) percentSteps (random) * 0.01f };
        pool.push_back ({ blobWith (values), values, true });
    }

    // Unusable blobs in between must leave the last accepted state in place.
    auto wrongMagic = pool.front().blob;
    wrongMagic[1] ^= 0x10;
    pool.push_back ({ wrongMagic, {}, false });
    pool.push_back ({ frame (xmlDeclaration + "<STATE/>"), {}, false });
    pool.push_back ({ frame (xmlDeclaration + "<PARAMETERS><PARAM id=\"bitCrushMix\""), {}, false });

    Processor processor;
    processor.prepareToPlay (48000.0, 256);

    AudioThread audio (processor);

    const Entry* lastAccepted = nullptr;
    int savesThatDiffered = 0;

    std::thread host ([&]
    {
        while (audio.getBlockCount() == 0)
            std::this_thread::yield();

        std::mt19937 pick (11);
        std::uniform_int_distribution<size_t> index (0, pool.size() - 1);

        for (int i = 0; i < 2000; ++i)
        {
            const auto& entry = pool[index (pick)];
            load (processor, entry.blob);

            if (entry.usable)
                lastAccepted = &entry;

            if (lastAccepted != nullptr && save (processor) != lastAccepted->blob)
                ++savesThatDiffered;
        }

        // Make sure the last word is a usable blob, so that the end state is known.
        load (processor, pool.front().blob);
        lastAccepted = &pool.front();
    });

    host.join();
    const auto blocksDuringLoads = audio.getBlockCount();
    audio.stop();

    EXPECT_GT (blocksDuringLoads, 1);
    EXPECT_EQ (savesThatDiffered, 0);

    processChannels (processor, testChannels (2, 64));

    expectValues (processor, lastAccepted->values);
    expectTargets (processor, lastAccepted->values);
    EXPECT_EQ (save (processor), lastAccepted->blob);
}
} // namespace
