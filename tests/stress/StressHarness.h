#pragma once

#include "common/FloatCompare.h"
#include "juce-fixes/MessageLoop.h"
#include "common/ProcessorHarness.h"
#include "common/ReferenceStage.h"
#include "editor/PluginEditor.h"

#include "X11Session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace Stress
{
/** The X connection the program opened before JUCE started, or nullptr without a display. */
X11Session* xSession();

/** Handles whatever is queued now, then returns. */
inline void drainMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Opens the processor's editor as a host does: made through the processor, put on the
    desktop in a window of its own and shown. Null if it never became visible. */
std::unique_ptr<juce::AudioProcessorEditor> openEditorInWindow (Processor& processor);

/** Deletes the editor as a host closes its window, and lets JUCE finish the teardown. */
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor);

/** The editor's three knobs in parameter order (bit depth, volume, mix). */
juce::Slider* knobOf (juce::AudioProcessorEditor& editor, int index);

inline constexpr const char* parameterIds[] = { ParameterIds::bitDepth, ParameterIds::gain,
                                                ParameterIds::mix };

/** 64-bit FNV-1a over the bit patterns of samples, to compare long outputs cheaply. */
struct SampleHash
{
    std::uint64_t value = 0xcbf29ce484222325ull;

    void add (const float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto bits = floatBits (samples[i]);

            for (int shift = 0; shift < 32; shift += 8)
            {
                value ^= (bits >> shift) & 0xffu;
                value *= 0x100000001b3ull;
            }
        }
    }
};
} // namespace Stress
