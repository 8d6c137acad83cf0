#include "RenderFixture.h"

#include "common/TestSignals.h"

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
