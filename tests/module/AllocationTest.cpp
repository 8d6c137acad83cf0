#include "HostCall.h"
#include "QuendrixIds.h"
#include "Vst3Host.h"

#include "common/AllocationCounter.h"
#include "common/AudioScenarios.h"

#include <gtest/gtest.h>

using namespace audioscenarios;
using namespace vst3host;

// Where the test program's operator new is also the loaded module's: on Linux, where the
// program's definition takes the place of the C++ runtime's for every library it loads.
TEST (ModuleAudio, ProcessAllocatesNothing)
{
    // Through the whole module, wrapper included, steady and with automation: the audio
    // thread must not allocate.
    PluginInstance plugin;
    ASSERT_EQ (kResultOk, plugin.startProcessing (48000.0, 512));
    SignalSource signal (2);

    for (int index = 0; index < 4; ++index)
    {
        SCOPED_TRACE ("block " + std::to_string (index));
        auto changes = owned (new ParameterChanges());

        if (index % 2 == 1)
        {
            changes->add (QuendrixIds::bitDepth, 0.25 * index);
            changes->add (QuendrixIds::gain, 0.2 * index);
            changes->add (QuendrixIds::mix, 1.0 - 0.2 * index);
        }

        HostCall call (signal.next (256), changes);
        std::size_t allocations = 0;

        {
            const ScopedAllocationCounter counter;
            ASSERT_EQ (kResultTrue, plugin.processor()->process (call.data));
            allocations = counter.count();
        }

        // The first block may still set up what JUCE makes on first use.
        if (index > 0)
        {
            EXPECT_EQ (0u, allocations);
        }
    }
}
