#pragma once

#include "Vst3Host.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

/**
    What the hostile-host tests share: a case that runs in a process of its own and reports
    what it found, and the automation points of a block, split into the slices a
    well-behaved host would have sent.
*/
namespace hostile
{
using namespace vst3host;

/** What a case found wrong, in words, for a child process to report before it ends. */
class Findings
{
public:
    void expect (bool holds, const std::string& what)
    {
        if (! holds)
            text << what << '\n';
    }

    void expect (const testing::AssertionResult& result, const std::string& what)
    {
        if (! result)
            text << what << ": " << result.message() << '\n';
    }

    bool empty() const { return text.str().empty(); }
    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
};

using Case = std::function<void (Findings&)>;

/** Runs a case and ends the process with 0 when it found nothing wrong, else with 1 after
    describing what it found. */
[[noreturn]] inline void runAndExit (const Case& hostileCase)
{
    // The parent waits for this process without a limit of its own.
    Watchdog watchdog;
    watchdog.arm ("a hostile host's calls", std::chrono::seconds (60));

    Findings findings;
    hostileCase (findings);
    watchdog.disarm();

    std::cerr << findings.str();
    std::fflush (stderr);
    std::_Exit (findings.empty() ? 0 : 1);
}

/** Runs the case in a process of its own, the test program started afresh with the module
    loaded as for the first test, so that a call that crashes the module fails this case
    alone, with the crash's report. */
inline void expectInChildProcess (const Case& hostileCase)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (runAndExit (hostileCase), testing::ExitedWithCode (0), "");
}

//==============================================================================
/** One automation point: a parameter's normalised value at a sample offset of its block. */
struct Point
{
    Vst::ParamID id;
    double value;
    int32 offset;
};

using Points = std::vector<Point>;

/** The points of one slice [start, end) of a block, with offsets counted from start. The
    first slice takes the points before the block as well, the last those after it: what a
    host that sent the block in these slices would have sent with each. */
inline IPtr<ParameterChanges> changesIn (const Points& points, int32 start, int32 end, bool isFirst, bool isLast)
{
    auto changes = owned (new ParameterChanges());

    for (const auto& point : points)
        if ((point.offset >= start || isFirst) && (point.offset < end || isLast))
            changes->add (point.id, point.value, std::max (0, point.offset - start));

    return changes;
}

inline IPtr<ParameterChanges> changesOf (const Points& points)
{
    return changesIn (points, 0, 0, true, true);
}

/** Samples [start, start + length) of every channel. */
inline Channels samplesOf (const Channels& signal, size_t start, size_t length)
{
    Channels part;

    for (const auto& channel : signal)
        part.emplace_back (channel.begin() + (std::ptrdiff_t) start, channel.begin() + (std::ptrdiff_t) (start + length));

    return part;
}

inline void append (Channels& whole, const Channels& part)
{
    whole.resize (part.size());

    for (size_t c = 0; c < part.size(); ++c)
        whole[c].insert (whole[c].end(), part[c].begin(), part[c].end());
}

/** Processes a block as a well-behaved host with blocks of at most maxBlock samples sends
    it: in slices from its start, each with its share of the block's points. */
inline tresult processInSlices (PluginInstance& plugin, const Channels& block, const Points& points, int32 maxBlock,
                                Channels& output)
{
    const auto length = (int32) block[0].size();
    output.clear();

    for (int32 start = 0; start < length; start += maxBlock)
    {
        const auto size = std::min (maxBlock, length - start);
        Channels sliceOutput;
        const auto result = plugin.process (samplesOf (block, (size_t) start, (size_t) size), sliceOutput,
                                            changesIn (points, start, start + size, start == 0, start + size == length));

        if (result != kResultTrue)
            return result;

        append (output, sliceOutput);
    }

    return kResultTrue;
}
} // namespace hostile
