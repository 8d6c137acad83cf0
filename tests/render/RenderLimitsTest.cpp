#include "RenderFixture.h"

#include "common/TestSignals.h"

// Limits a shared server sets: the renderer fits its jobs into them before the first byte,
// or refuses at once, instead of hanging, crashing or failing file after file.

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool addressSpaceIsTheSanitizers = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool addressSpaceIsTheSanitizers = true;
 #else
constexpr bool addressSpaceIsTheSanitizers = false;
 #endif
#else
constexpr bool addressSpaceIsTheSanitizers = false;
#endif

#ifdef QUENDRIX_RENDERER_EMULATOR
constexpr bool runsUnderAnEmulator = true;
#else
constexpr bool runsUnderAnEmulator = false;
#endif

RendererProcess::Options limitedTo (const std::string& limit)
{
    RendererProcess::Options options;
    options.launcher = { "/usr/bin/prlimit", limit, "--" };
    return options;
}

class RenderLimits : public RenderFixture
{
protected:
    /** count inputs of a second each in in/, and the arguments that render them into out/. */
    std::vector<std::string> makeBatch (int count, std::vector<std::string> arguments)
    {
        EXPECT_TRUE (file ("in").createDirectory());
        const auto channels = testChannels (2, 48000);

        for (int i = 0; i < count; ++i)
        {
            const auto name = "in/take" + juce::String (i) + ".wav";
            writeAudioFile (file (name), channels, 48000.0, 16);
        }

        arguments.insert (arguments.end(), { "-o", path ("out") });

        for (int i = 0; i < count; ++i)
            arguments.push_back (path ("in/take" + juce::String (i) + ".wav"));

        return arguments;
    }

    int countOutputs() const
    {
        return file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                   "*");
    }

    int countHiddenOutputs() const
    {
        const auto all = file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
        return all - countOutputs();
    }
};

// 15 jobs of 65536-sample blocks reserved about 1.4 GB of address space, one arena of the
// C library per thread, and crashed or hung under a limit far above what they use.
TEST_F (RenderLimits, ManyLargeJobsRenderWithinAModestAddressSpaceLimit)
{
    if (addressSpaceIsTheSanitizers || runsUnderAnEmulator)
        GTEST_SKIP() << "the sanitizers and the emulator reserve address space of their own";

    const auto arguments = makeBatch (20, { "-j", "15", "--block-size", "65536" });
    const auto result = render (arguments, limitedTo ("--as=" + std::to_string (400 << 20)));

    EXPECT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_EQ (result.standardError, "");
    EXPECT_EQ (countOutputs(), 20);
    EXPECT_EQ (countHiddenOutputs(), 0);
}

// Fewer jobs at a time where the limit leaves room for fewer, said once; a limit that leaves
// room for none is refused before the module loads.
TEST_F (RenderLimits, AnAddressSpaceLimitSetsHowManyJobsRunOrRefusesAtOnce)
{
    if (addressSpaceIsTheSanitizers || runsUnderAnEmulator)
        GTEST_SKIP() << "the sanitizers and the emulator reserve address space of their own";

    const auto arguments = makeBatch (8, { "-j", "8" });

    const auto fewer = render (arguments, limitedTo ("--as=" + std::to_string (216 << 20)));
    EXPECT_EQ (fewer.exitCode, 0) << fewer.standardError;
    EXPECT_TRUE (isOneLine (fewer.standardError));
    EXPECT_NE (fewer.standardError.find ("limit on address space (ulimit -v 221184) leaves room for 3 of the 8 jobs"),
               std::string::npos)
        << fewer.standardError;
    EXPECT_EQ (countOutputs(), 8);

    ASSERT_TRUE (file ("out").deleteRecursively());
    const auto none = render (arguments, limitedTo ("--as=" + std::to_string (96 << 20)));
    EXPECT_EQ (none.exitCode, 6) << none.standardError;
    EXPECT_TRUE (isOneLine (none.standardError));
    EXPECT_NE (none.standardError.find ("leaves no room for a render, which needs 200 MiB"), std::string::npos)
        << none.standardError;
    EXPECT_FALSE (file ("out").exists());
}

// Under ulimit -n 32 a batch of 15 jobs failed file after file with "Too many open files";
// now the soft limit is raised where the hard one allows, and the jobs fit what is left.
TEST_F (RenderLimits, AnOpenFileLimitSetsHowManyJobsRunOrRefusesAtOnce)
{
    const auto arguments = makeBatch (30, { "-j", "15" });

    const auto fitting = render (arguments, limitedTo ("--nofile=40"));
    EXPECT_EQ (fitting.exitCode, 0) << fitting.standardError;
    EXPECT_TRUE (isOneLine (fitting.standardError));
    EXPECT_NE (fitting.standardError.find ("the limit on open files (ulimit -n 40) leaves room for"),
               std::string::npos)
        << fitting.standardError;
    EXPECT_EQ (countOutputs(), 30);
    EXPECT_EQ (countHiddenOutputs(), 0);

    // Only the soft limit low: raised to the hard one, and all 15 run without a word.
    ASSERT_TRUE (file ("out").deleteRecursively());
    const auto raised = render (arguments, limitedTo ("--nofile=32:4096"));
    EXPECT_EQ (raised.exitCode, 0) << raised.standardError;
    EXPECT_EQ (raised.standardError, "");
    EXPECT_EQ (countOutputs(), 30);

    ASSERT_TRUE (file ("out").deleteRecursively());
    const auto none = render (arguments, limitedTo ("--nofile=16"));
    EXPECT_EQ (none.exitCode, 6) << none.standardError;
    EXPECT_TRUE (isOneLine (none.standardError));
    EXPECT_NE (none.standardError.find ("the limit on open files (ulimit -n 16) leaves no room for a render"),
               std::string::npos)
        << none.standardError;
    EXPECT_FALSE (file ("out").exists());
}
} // namespace
