#include "StressHarness.h"

#include "common/TestSignals.h"
#include "state/StateBlobs.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using namespace Stress;

/** What a saved blob says, or nothing if it does not parse as the processor's state. */
struct SavedValues
{
    bool parsed = false;
    float values[3] = {};
};

SavedValues readSaved (const Bytes& blob)
{
    SavedValues result;

    if (blob.size() < 9 || readLittleEndian (blob, 0) != xmlBlobMagic)
        return result;

    const auto xml = juce::parseXML (juce::String (textOf (blob)));

    if (xml == nullptr || ! xml->hasTagName ("PARAMETERS"))
        return result;

    int found = 0;

    for (auto* child : xml->getChildIterator())
        for (int i = 0; i < 3; ++i)
            if (child->getStringAttribute ("id") == parameterIds[i] && child->hasAttribute ("value"))
            {
                result.values[i] = (float) child->getDoubleAttribute ("value");
                ++found;
            }

    result.parsed = found == 3;
    return result;
}

// Blobs a host might hand over: states saved by other instances at assorted settings,
// and a few that must be refused without harm.
std::vector<Bytes> makeBlobPool()
{
    std::vector<Bytes> pool;
    std::mt19937 random (3);
    std::uniform_int_distribution<int> percentSteps (0, 10000), gainSteps (0, 2400);
    Processor source;

    for (int i = 0; i < 24; ++i)
    {
        setValues (source, { (float) percentSteps (random) * 0.01f, (float) gainSteps (random) * 0.01f,
                             (float) percentSteps (random) * 0.01f });
        pool.push_back (save (source));
    }

    auto wrongMagic = pool.front();
    wrongMagic[0] ^= 0x01;
    pool.push_back (wrongMagic);
    pool.push_back (Bytes (pool.front().begin(), pool.front().begin() + 40));
    pool.push_back (frame (xmlDeclaration + "<OTHER><PARAM id=\"bitCrushMix\" value=\"5\"/></OTHER>"));
    return pool;
}

/**
    Paces the other threads by the message thread's editor cycles: in each cycle every
    thread does its share, at most a fixed amount, while the editor opens and closes, and
    stops early when the cycle ends. The work is bounded however slow a sanitizer makes one
    side, and the threads still run into each other throughout.
*/
class Cycles
{
public:
    /** Waits for a cycle the caller has not worked in; false once all are over. */
    bool waitForNext (int& lastSeen)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&] { return current > lastSeen || finished; });

        if (finished)
            return false;

        lastSeen = current;
        return true;
    }

    bool isStill (int cycle) const { return current.load() == cycle && ! finished.load(); }

    void begin()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++current;
        changed.notify_all();
    }

    void finish()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        finished = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> current { 0 };
    std::atomic<bool> finished { false };
};

// A host's worst afternoon: the audio callback runs with block sizes that change every
// time, one automation thread per parameter moves it in gestures, a host thread loads and
// saves states, and the message thread opens and closes the editor over and over. Under
// ThreadSanitizer nothing may race; every save must be a readable state; and once
// everything stops, the parameters, the values the editor shows, the smoother targets
// after one more block, and a fresh save all say the same.
TEST (ConcurrencyStress, AudioAutomationStatesAndEditorsAtOnce)
{
    ASSERT_NE (xSession(), nullptr) << "run under xvfb-run";
    const auto xErrorsAtStart = X11Session::getErrorCount();

    constexpr int editorCycles = 40;
    constexpr int blocksPerCycle = 256, movesPerCycle = 1600, statesPerCycle = 64;

    const auto pool = makeBlobPool();

    Processor processor;
    processor.prepareToPlay (48000.0, 512);

    Cycles cycles;
    std::atomic<int> blocks { 0 }, moves { 0 }, stateRounds { 0 };
    std::atomic<int> nonFiniteSamples { 0 }, unreadableSaves { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> storage (2, 512);
        juce::MidiBuffer midi;
        const auto signal = testChannels (2, 512);
        const int sizes[] = { 512, 1, 64, 333, 0, 128, 7, 511 };
        size_t next = 0;

        for (int cycle = 0; cycles.waitForNext (cycle);)
        {
            for (int i = 0; i < blocksPerCycle && cycles.isStill (cycle); ++i)
            {
                copyIn (signal, storage);
                const auto numSamples = sizes[next++ % std::size (sizes)];
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, numSamples);
                processor.processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < numSamples; ++s)
                        if (! std::isfinite (block.getSample (c, s)))
                            ++nonFiniteSamples;

                ++blocks;
            }
        }
    });

    // One automation thread per parameter, as a host plays one lane per parameter; the
    // host thread's loads set all three besides.
    std::vector<std::thread> automation;

    for (unsigned index = 0; index < 3; ++index)
    {
        automation.emplace_back ([&, index]
        {
            auto& p = parameter (processor, parameterIds[index]);
            std::mt19937 random (100 + index);
            std::uniform_real_distribution<float> normalised (0.0f, 1.0f);

            for (int cycle = 0; cycles.waitForNext (cycle);)
            {
                for (int i = 0; i < movesPerCycle && cycles.isStill (cycle); i += 16)
                {
                    p.beginChangeGesture();

                    for (int step = 0; step < 16; ++step)
                        p.setValueNotifyingHost (normalised (random));

                    p.endChangeGesture();
                    moves += 16;
                }
            }
        });
    }

    std::thread host ([&]
    {
        std::mt19937 random (11);
        std::uniform_int_distribution<size_t> pick (0, pool.size() - 1);

        for (int cycle = 0; cycles.waitForNext (cycle);)
        {
            for (int i = 0; i < statesPerCycle && cycles.isStill (cycle); ++i)
            {
                load (processor, pool[pick (random)]);

                if (! readSaved (save (processor)).parsed)
                    ++unreadableSaves;

                ++stateRounds;
            }
        }
    });

    // The message thread: editors only ever exist here.
    int cyclesShown = 0;
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();

    for (int cycle = 0; cycle < editorCycles; ++cycle)
    {
        cycles.begin();
        auto editor = openEditorInWindow (processor);

        if (editor != nullptr)
        {
            ++cyclesShown;

            // Let queued knob updates from the other threads arrive while it is open.
            runMessageLoopUntil ([] { return false; }, 5);

            for (int i = 0; i < 3; ++i)
            {
                // No ASSERT here: the other threads are still running.
                const auto* knob = knobOf (*editor, i);
                EXPECT_TRUE (knob != nullptr && knob->getValue() >= knob->getMinimum()
                             && knob->getValue() <= knob->getMaximum());
            }
        }

        closeEditor (editor);
    }

    cycles.finish();
    audio.join();
    host.join();

    for (auto& thread : automation)
        thread.join();

    // The figures, for the record: nothing depends on them but that each is above zero.
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0;
    std::cout << "[          ] " << cyclesShown << " editors, " << blocks << " blocks, " << moves
              << " parameter changes (" << juce::roundToInt (moves / seconds) << " per second), "
              << stateRounds << " loads and saves in " << seconds << " s\n";

    EXPECT_EQ (cyclesShown, editorCycles);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (moves.load(), 0);
    EXPECT_GT (stateRounds.load(), 0);
    EXPECT_EQ (nonFiniteSamples.load(), 0);
    EXPECT_EQ (unreadableSaves.load(), 0);

    // Pending notifications are delivered; then one block takes the targets over.
    drainMessages();
    processChannels (processor, testChannels (2, 64));

    const auto& stage = processor.getCrusherStage();
    const float targets[] = { stage.getBitDepthSmoother().getTargetValue(), stage.getGainSmoother().getTargetValue(),
                              stage.getMixSmoother().getTargetValue() };
    const auto saved = readSaved (save (processor));
    ASSERT_TRUE (saved.parsed);

    auto editor = openEditorInWindow (processor);
    ASSERT_NE (editor, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (parameterIds[i]);
        auto& p = parameter (processor, parameterIds[i]);
        const auto value = plainValue (processor, parameterIds[i]);

        EXPECT_EQ (p.convertFrom0to1 (p.getValue()), value);
        EXPECT_EQ (targets[i], value);
        EXPECT_EQ (saved.values[i], value);

        auto* knob = knobOf (*editor, i);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ ((float) knob->getValue(), value);
    }

    closeEditor (editor);
    EXPECT_EQ (X11Session::getErrorCount(), xErrorsAtStart) << X11Session::getLastError();
}
} // namespace
