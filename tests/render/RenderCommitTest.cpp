#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

/*
    How a finished render takes its output's place: a new output is never put over a file
    that appeared meanwhile, not even by another render of the same output that finished
    first, and --force gives the replacement the replaced file's mode, owner and group.
*/
namespace
{
/** The hidden temporary files left in the folder. */
std::vector<std::string> hiddenFiles (const juce::File& folder)
{
    std::vector<std::string> names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName().toStdString());

    return names;
}
} // namespace

TEST_F (RenderFixture, TwoRendersOfOneNewOutputNeverBothSucceed)
{
    // Long enough in small blocks that the two renders overlap from plan to commit.
    writeAudioFile (file ("in.wav"), testChannels (2, 24000), 48000.0);
    int refusedAtTheCommit = 0;

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        file ("out.wav").deleteFile();
        const std::vector<std::string> arguments { "--plugin", moduleBundle().getFullPathName().toStdString(),
                                                   "--block-size", "16", path ("in.wav"), path ("out.wav") };

        RendererProcess first (arguments, {}), second (arguments, {});
        ASSERT_TRUE (first.waitForExit (std::chrono::seconds (60)));
        ASSERT_TRUE (second.waitForExit (std::chrono::seconds (60)));

        // One writes the file; the other finds it there, at its plan or at its commit.
        const auto firstWon = first.getExitCode() == 0;
        const auto& loser = firstWon ? second : first;
        EXPECT_NE (first.getExitCode() == 0, second.getExitCode() == 0) << first.getStandardError()
                                                                        << second.getStandardError();
        EXPECT_EQ (loser.getExitCode(), 4) << loser.getStandardError();

        if (loser.getStandardError().find ("appeared while rendering; not replaced (use --force)") != std::string::npos)
            ++refusedAtTheCommit;

        EXPECT_TRUE (file ("out.wav").existsAsFile());
        EXPECT_EQ (hiddenFiles (folder), std::vector<std::string> {});
    }

    std::cout << refusedAtTheCommit << " of 8 races were refused at the commit\n";
}

namespace
{
struct ModeCase
{
    const char* name;
    mode_t mode;
};

void PrintTo (const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ForcedReplacement : public RenderFixture, public testing::WithParamInterface<ModeCase>
{
};

const ModeCase modeCases[] = {
    { "Private", 0600 },
    { "ReadOnly", 0444 },
    { "GroupReadable", 0640 },
    { "Everyone", 0666 },
};
} // namespace

TEST_P (ForcedReplacement, KeepsTheModeOwnerAndGroupOfTheReplacedFile)
{
    writeAudioFile (file ("in.wav"), testChannels (2, 4800), 48000.0);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier render"));
    ASSERT_EQ (chmod (path ("out.wav").c_str(), GetParam().mode), 0);

    // Only root can give a file away; then the replacement must keep the other owner.
    const auto asRoot = geteuid() == 0;
    const uid_t owner = asRoot ? 1234 : geteuid();
    const gid_t group = asRoot ? 2345 : getegid();

    if (asRoot)
    {
        ASSERT_EQ (chown (path ("out.wav").c_str(), owner, group), 0);
    }

    const auto result = render ({ "--force", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    struct stat info {};
    ASSERT_EQ (stat (path ("out.wav").c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, GetParam().mode);
    EXPECT_EQ (info.st_uid, owner);
    EXPECT_EQ (info.st_gid, group);
    EXPECT_GT (info.st_size, 4800);
}

INSTANTIATE_TEST_SUITE_P (Modes, ForcedReplacement, testing::ValuesIn (modeCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RenderFixture, NewOutputGetsTheModeAPlainCreateGives)
{
    writeAudioFile (file ("in.wav"), testChannels (2, 4800), 48000.0);
    const auto mask = umask (0);
    umask (mask);

    const auto result = render ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.standardError;

    struct stat info {};
    ASSERT_EQ (stat (path ("out.wav").c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0666 & ~mask);
}

/** A batch of two jobs, in/a.wav and in/b.wav into out/ with -j 1 and --force, the first in
    one-sample blocks for long enough to change the folders under it. */
class RenderDuringTheFirstJob : public RenderFixture
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        ASSERT_TRUE (file ("in").createDirectory());
        ASSERT_TRUE (file ("out").createDirectory());
        writeAudioFile (file ("in/a.wav"), testChannels (2, 48000 * 30), 48000.0, 16);
        writeAudioFile (file ("in/b.wav"), testChannels (1, 4800), 48000.0, 16);
        inputB = fileBytes (file ("in/b.wav"));
    }

    /** Runs the batch and the action once the first job's temporary file shows that it has
        begun; false if it never began. */
    bool renderWhileTheFirstJobRuns (const std::function<void()>& action)
    {
        RendererProcess renderer ({ "--plugin", moduleBundle().getFullPathName().toStdString(), "-j", "1",
                                    "--force", "--block-size", "1", "--bit-depth", "50", "-o", path ("out"),
                                    path ("in/a.wav"), path ("in/b.wav") },
                                  { { "HOME=" + path ("home") } });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (hiddenFiles (file ("out")).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (hiddenFiles (file ("out")).empty())
            return false;

        action();

        if (! renderer.waitForExit (std::chrono::seconds (120)))
            return false;

        result = { renderer.getExitCode(), renderer.getStandardOutput(), renderer.getStandardError() };
        return true;
    }

    juce::MemoryBlock inputB;
    RenderResult result;
};

// The -o folder swapped for a link to the inputs' folder while the first job of a batch
// runs: the jobs keep working in the folder the plan opened. By name, the second job's
// --force would have renamed its output over its own input, and the first job's temporary
// file would have been left behind.
TEST_F (RenderDuringTheFirstJob, AFolderSwappedForALinkCannotRedirectAWrite)
{
    ASSERT_TRUE (renderWhileTheFirstJobRuns ([this]
    {
        ASSERT_EQ (std::rename (path ("out").c_str(), path ("held").c_str()), 0);
        ASSERT_EQ (symlink (path ("in").c_str(), path ("out").c_str()), 0);
    }));

    EXPECT_EQ (result.exitCode, 0) << result.standardError;
    EXPECT_TRUE (fileBytes (file ("in/b.wav")) == inputB) << "an input was written";
    EXPECT_TRUE (file ("held/a.wav").existsAsFile());
    EXPECT_TRUE (file ("held/b.wav").existsAsFile());
    EXPECT_EQ (hiddenFiles (file ("held")), std::vector<std::string>());
    EXPECT_EQ (hiddenFiles (file ("in")), std::vector<std::string>());
    EXPECT_EQ (file ("in").getNumberOfChildFiles (juce::File::findFiles), 2);
}

// An output whose name leads to an input only by the time it is committed (here a link put
// in its place after the plan) is refused there, as the plan refuses it, even with --force.
TEST_F (RenderDuringTheFirstJob, AnOutputThatHasBecomeAnInputIsRefusedAtTheCommit)
{
    ASSERT_TRUE (renderWhileTheFirstJobRuns ([this]
    {
        ASSERT_EQ (symlink (path ("in/b.wav").c_str(), path ("out/b.wav").c_str()), 0);
    }));

    EXPECT_EQ (result.exitCode, 4) << result.standardError;
    EXPECT_NE (result.standardError.find (path ("out/b.wav") + ": is the input " + path ("in/b.wav")),
               std::string::npos)
        << result.standardError;
    EXPECT_TRUE (fileBytes (file ("in/b.wav")) == inputB);
    EXPECT_TRUE (file ("out/b.wav").isSymbolicLink());
    EXPECT_TRUE (file ("out/a.wav").existsAsFile());
    EXPECT_EQ (hiddenFiles (file ("out")), std::vector<std::string>());
}
