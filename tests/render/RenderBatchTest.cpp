#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <set>

namespace
{
// Files of different rates, lengths, layouts and formats rendered four at a time, into a
// folder that -o makes, come out byte for byte as when each is rendered on its own: one
// fresh instance per file, nothing shared between the jobs. The ramps are left running,
// where any sharing would show.
TEST_F (RenderFixture, ParallelBatchEqualsOneByOne)
{
    ASSERT_TRUE (file ("in").createDirectory());
    ASSERT_TRUE (file ("single").createDirectory());

    struct Input
    {
        const char* name;
        int numChannels, numSamples;
        double sampleRate;
        int bitsPerSample;
    };

    const Input inputs[] = { { "a.wav", 1, 13000, 44100.0, 32 }, { "b.wav", 2, 9000, 48000.0, 16 },
                             { "c.aiff", 2, 20000, 96000.0, 24 }, { "d.wav", 1, 5000, 22050.0, 32 },
                             { "e.wav", 2, 24000, 48000.0, 32 }, { "f.wav", 2, 700, 8000.0, 24 } };

    const std::vector<std::string> settings { "--bit-depth", "40", "--volume", "5", "--mix", "90",
                                              "--no-preroll", "--block-size", "100" };
    std::vector<std::string> batch { "-j", "4", "-o", path ("batch") };
    batch.insert (batch.begin(), settings.begin(), settings.end());
    std::set<std::string> expectedListing;

    for (const auto& input : inputs)
    {
        const juce::String name (input.name);
        writeAudioFile (file ("in/" + name), testChannels (input.numChannels, input.numSamples),
                        input.sampleRate, input.bitsPerSample);
        batch.push_back (path ("in/" + name));
        expectedListing.insert (path ("batch/" + name));

        auto single = settings;
        single.insert (single.end(), { path ("in/" + name), path ("single/" + name) });
        const auto result = render (single);
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
    }

    const auto result = render (batch);
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    juce::StringArray listed;
    listed.addLines (result.standardOutput);
    listed.removeEmptyStrings();
    std::set<std::string> listing;

    for (const auto& line : listed)
        listing.insert (line.toStdString());

    EXPECT_EQ (listing, expectedListing) << "one line per file written";

    for (const auto& input : inputs)
    {
        juce::MemoryBlock fromBatch, alone;
        ASSERT_TRUE (file ("batch/" + juce::String (input.name)).loadFileAsData (fromBatch)) << input.name;
        ASSERT_TRUE (file ("single/" + juce::String (input.name)).loadFileAsData (alone)) << input.name;
        EXPECT_TRUE (fromBatch == alone) << input.name;
        EXPECT_GT (fromBatch.getSize(), (size_t) input.numSamples) << input.name;
    }
}

struct TerminalCase
{
    const char* name;
    std::vector<std::string> options;
    bool showsBar;
    const char* fileCount; // what the bar says about the files, if anything
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const TerminalCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderOnATerminal : public RenderFixture, public testing::WithParamInterface<TerminalCase>
{
};

// On a terminal stderr carries a bar that rewrites one line and is wiped at the end;
// --quiet turns it off. (Without a terminal stderr stays empty, which the bit-exact
// renders check.)
TEST_P (RenderOnATerminal, ShowsAProgressBarUnlessQuiet)
{
    const auto& c = GetParam();
    writeAudioFile (file ("a.wav"), testChannels (2, 5 * 48000), 48000.0);
    writeAudioFile (file ("b.wav"), testChannels (1, 48000), 48000.0);
    ASSERT_TRUE (file ("out").createDirectory());

    auto arguments = c.options;
    arguments.insert (arguments.end(), { "--block-size", "64", "-o", path ("out"), path ("a.wav") });

    if (c.fileCount != nullptr)
        arguments.push_back (path ("b.wav"));

    RendererProcess::Options options;
    options.stderrOnTerminal = true;
    const auto result = render (arguments, options);
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    const auto& terminal = result.standardError;

    if (! c.showsBar)
    {
        EXPECT_EQ (terminal, "");
        return;
    }

    EXPECT_EQ (terminal.rfind ("\r[", 0), 0u) << terminal;
    EXPECT_NE (terminal.find ("%"), std::string::npos) << terminal;
    EXPECT_EQ (terminal.find ('\n'), std::string::npos) << "the bar stays on one line";
    ASSERT_GE (terminal.size(), 4u);
    EXPECT_EQ (terminal.substr (terminal.size() - 4), "\r\x1b[K") << "wiped at the end";

    if (c.fileCount != nullptr)
    {
        EXPECT_NE (terminal.find (c.fileCount), std::string::npos) << terminal;
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderOnATerminal,
                          testing::Values (TerminalCase { "OneFile", {}, true, nullptr },
                                           TerminalCase { "Batch", { "-j", "2" }, true, "of 2 files" },
                                           TerminalCase { "Quiet", { "--quiet" }, false, nullptr }),
                          [] (const testing::TestParamInfo<TerminalCase>& info)
                          { return std::string (info.param.name); });
} // namespace
