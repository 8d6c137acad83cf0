#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace
{
struct SignalCase
{
    const char* name;
    std::vector<int> signals; // sent one right after the other
    bool newFolder = false;   // -o makes its folder, which has to go again
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const SignalCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderSignals : public RenderFixture, public testing::WithParamInterface<SignalCase>
{
};

/** Waits until the folder holds the given number of hidden temporary files, each grown past
    a size that shows the render is under way. */
bool waitForTemporaryFiles (const juce::File& folder, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

    while (std::chrono::steady_clock::now() < deadline)
    {
        int growing = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, ".*_temp*"))
            growing += entry.getFileSize() > 100000 ? 1 : 0;

        if (growing >= count)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return false;
}

/** Waits until no signal is pending for the process any more: two signals sent back to back
    would otherwise often arrive as one. False if the process has gone meanwhile. */
bool waitUntilDelivered (pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (std::chrono::steady_clock::now() < deadline)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
        std::string line;
        bool pending = false, found = false;

        while (std::getline (status, line))
        {
            if (line.rfind ("ShdPnd:", 0) == 0 || line.rfind ("SigPnd:", 0) == 0)
            {
                found = true;
                pending = pending || std::stoull (line.substr (7), nullptr, 16) != 0;
            }
        }

        if (! found || ! pending)
            return found;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return false;
}

// Each signal, once or twice in quick succession (the second one arriving while the first
// is being handled), at a random moment of a long two-file render: exit code 130 and the
// folder as it was, the earlier outputs about to be replaced included, no temporary file.
TEST_P (RenderSignals, EndsWithNoTemporaryFileAndTheOldOutputsIntact)
{
    const auto& c = GetParam();

    // A minute of stereo in one-sample blocks takes seconds, long enough to interrupt.
    writeAudioFile (file ("long.wav"), testChannels (2, 60 * 48000), 48000.0);
    ASSERT_EQ (link (path ("long.wav").c_str(), path ("other.wav").c_str()), 0);
    if (! c.newFolder)
    {
        ASSERT_TRUE (file ("out").createDirectory());
        ASSERT_TRUE (file ("out/long.wav").replaceWithText ("an earlier render"));
        ASSERT_TRUE (file ("out/other.wav").replaceWithText ("another earlier render"));
    }

    const auto before = snapshot();

    RendererProcess process ({ "--plugin", moduleBundle().getFullPathName().toStdString(), "--force", "-j",
                               "2", "--block-size", "1", "-o", path ("out"), path ("long.wav"),
                               path ("other.wav") },
                             {});

    ASSERT_TRUE (waitForTemporaryFiles (file ("out"), 2))
        << "the render never started: " << process.getStandardError();

    std::random_device seed;
    const auto delay = std::uniform_int_distribution<int> (0, 300) (seed);
    std::this_thread::sleep_for (std::chrono::milliseconds (delay));

    for (const auto signal : c.signals)
    {
        process.sendSignal (signal);
        waitUntilDelivered (process.getProcessId());
    }

    ASSERT_TRUE (process.waitForExit (std::chrono::seconds (30))) << "still running after the signal";

    EXPECT_EQ (process.getExitCode(), 130)
        << "signalled after " << delay << " ms: " << process.getStandardError();
    EXPECT_EQ (process.getStandardOutput(), "");
    EXPECT_TRUE (snapshot() == before) << "the folder changed (signalled after " << delay << " ms)";

    if (c.signals.size() == 1)
    {
        EXPECT_TRUE (isOneLine (process.getStandardError()));
        EXPECT_NE (process.getStandardError().find ("interrupted"), std::string::npos)
            << process.getStandardError();
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderSignals,
    testing::Values (SignalCase { "Interrupt", { SIGINT } }, SignalCase { "Terminate", { SIGTERM } },
                     SignalCase { "HangUp", { SIGHUP } }, SignalCase { "InterruptTwice", { SIGINT, SIGINT } },
                     SignalCase { "TerminateThenHangUp", { SIGTERM, SIGHUP } },
                     SignalCase { "InterruptIntoANewFolder", { SIGINT }, true },
                     SignalCase { "InterruptTwiceIntoANewFolder", { SIGINT, SIGINT }, true }),
    [] (const testing::TestParamInfo<SignalCase>& info) { return std::string (info.param.name); });

// A closed stdout, as in "quendrix-render ... | head -0": the program is not killed by SIGPIPE
// but stops with its own exit code, the files already listed complete and nothing else left.
TEST_F (RenderFixture, StopsCleanlyWhenStdoutIsClosed)
{
    const auto input = testChannels (2, 4800);
    writeAudioFile (file ("short.wav"), input, 48000.0);
    writeAudioFile (file ("long.wav"), testChannels (2, 60 * 48000), 48000.0);

    RendererProcess::Options closed;
    closed.stdoutClosed = true;

    const auto batch =
        render ({ "-j", "1", "--block-size", "1", "-o", path ("out"), path ("short.wav"), path ("long.wav") },
                closed);
    EXPECT_EQ (batch.exitCode, 141) << batch.standardError;
    EXPECT_TRUE (isOneLine (batch.standardError));
    EXPECT_NE (batch.standardError.find ("standard output is closed"), std::string::npos)
        << batch.standardError;

    juce::StringArray left;

    for (const auto& entry :
         juce::RangedDirectoryIterator (file ("out"), false, "*", juce::File::findFilesAndDirectories))
        left.add (entry.getFile().getFileName());

    EXPECT_EQ (left.joinIntoString (" "), "short.wav");
    const auto written = readAudioFile (file ("out/short.wav"));
    ASSERT_EQ (written.channels.size(), 2u);
    EXPECT_EQ (written.channels[0].size(), input[0].size());

    const auto listed = render ({ "--list-params" }, closed);
    EXPECT_EQ (listed.exitCode, 141) << listed.standardError;
}

// On a terminal that shows both stdout and stderr, the bar reaches 100 % and is wiped before
// each name, so that every name stands on its own line; with -j the names come in the order
// given, not the order the files finish in. When stdout is not the terminal, it carries the
// list and nothing else.
TEST_F (RenderFixture, ListsNamesInTheOrderGivenAndNeverOnTheBarsLine)
{
    writeAudioFile (file ("a.wav"), testChannels (2, 5 * 48000), 48000.0); // finishes last
    writeAudioFile (file ("b.wav"), testChannels (1, 4800), 48000.0);
    writeAudioFile (file ("c.wav"), testChannels (1, 4800), 48000.0);
    const std::vector<std::string> arguments { "-f",           "-j",          "3",          "--block-size",
                                               "64",           "-o",          path ("out"), path ("a.wav"),
                                               path ("b.wav"), path ("c.wav") };
    const auto listing = path ("out/a.wav") + "\n" + path ("out/b.wav") + "\n" + path ("out/c.wav") + "\n";

    RendererProcess::Options terminal;
    terminal.stdoutOnTerminal = true;
    const auto shared = render (arguments, terminal);
    ASSERT_EQ (shared.exitCode, 0) << shared.standardError;

    const auto& text = shared.standardError;
    EXPECT_NE (text.find ("100%"), std::string::npos) << text;
    ASSERT_GE (text.size(), 4u);
    EXPECT_EQ (text.substr (text.size() - 4), "\r\x1b[K") << "wiped at the end";

    // The terminal turns each "\n" into "\r\n". A line that the bar was drawn on was wiped
    // ("\r", then erase to its end) before the name was printed on it.
    juce::StringArray lines;
    lines.addTokens (juce::String::fromUTF8 (text.c_str()), "\n", {});
    ASSERT_EQ (lines.size(), 4) << text;
    std::string names;

    for (int i = 0; i < 3; ++i)
    {
        const auto line = lines[i].trimCharactersAtEnd ("\r");
        const auto wiped = line.lastIndexOf ("\r\x1b[K");
        names += (wiped >= 0 ? line.substring (wiped + 4) : line).toStdString() + "\n";
    }

    EXPECT_EQ (names, listing);

    RendererProcess::Options barOnly;
    barOnly.stderrOnTerminal = true;
    const auto separate = render (arguments, barOnly);
    ASSERT_EQ (separate.exitCode, 0) << separate.standardError;
    EXPECT_EQ (separate.standardOutput, listing);
    EXPECT_NE (separate.standardError.find ("100%"), std::string::npos);
}
} // namespace
