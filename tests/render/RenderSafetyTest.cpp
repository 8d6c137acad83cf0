#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <csignal>
#include <thread>

#include <sys/utsname.h>
#include <unistd.h>

namespace
{
struct ErrorCase
{
    const char* name;
    std::vector<std::string> arguments; // "@name" is the file "name" in the scratch folder
    int exitCode;
    std::vector<std::string> messageParts;
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const ErrorCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderErrors : public RenderFixture, public testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();

        writeAudioFile (file ("in.wav"), testChannels (2, 4800), 48000.0);
        ASSERT_TRUE (file ("existing.wav").replaceWithText ("an earlier render"));
        ASSERT_TRUE (file ("garbage.wav").replaceWithText ("not audio at all"));
        writeAudioFile (file ("three.wav"), testChannels (3, 480), 48000.0);
        ASSERT_TRUE (file ("bad.vstpreset").replaceWithText ("not a preset"));
        // An AIFF file whose header claims samples of 0 bits: JUCE's reader divided by zero.
        ASSERT_TRUE (juce::File (QUENDRIX_RENDER_TEST_DATA "/zero-bit-samples.aiff").copyFileTo (file ("zero-bits.aiff")));

        // A preset for this plug-in whose one chunk starts far before the file: the VST3
        // SDK's reader seeked there and crashed.
        juce::MemoryOutputStream damaged;
        damaged.write ("VST3", 4);
        damaged.writeInt (1);
        damaged.write ("ABCDEF019182FAEB51656C745A756E6B", 32);
        damaged.writeInt64 (48);
        damaged.write ("List", 4);
        damaged.writeInt (1);
        damaged.write ("Comp", 4);
        damaged.writeInt64 (-21474836431);
        damaged.writeInt64 (265);
        ASSERT_TRUE (file ("damaged.vstpreset").replaceWithData (damaged.getData(), damaged.getDataSize()));
        ASSERT_TRUE (file ("out").createDirectory());
        ASSERT_TRUE (file ("sub").createDirectory());
        writeAudioFile (file ("sub/in.wav"), testChannels (2, 480), 48000.0);
        ASSERT_EQ (symlink (path ("in.wav").c_str(), path ("link.wav").c_str()), 0);
        ASSERT_EQ (link (path ("in.wav").c_str(), path ("hard.wav").c_str()), 0);

        // A folder named like a bundle, and a bundle whose binary is no library.
        ASSERT_TRUE (file ("Empty.vst3").createDirectory());
        utsname names {};
        uname (&names);
        const auto machine = juce::String (names.machine);
        const auto binary = file ("Broken.vst3/Contents/" + machine + "-linux/Broken.so");
        ASSERT_TRUE (binary.create());
        ASSERT_TRUE (binary.replaceWithText ("no ELF here"));
    }
};

// Every failure: its exit code, one line on stderr that says what and names where, nothing
// on stdout, and the folder exactly as it was, with no output and no temporary file.
TEST_P (RenderErrors, FailsWithItsExitCodeAndOneLineAndWritesNothing)
{
    const auto& c = GetParam();
    expectRefusal (c.arguments, c.exitCode, c.messageParts);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderErrors,
    testing::Values (
        // Usage: exit code 2.
        ErrorCase { "NoArguments", {}, 2, { "expected INPUT and OUTPUT" } },
        ErrorCase { "OneFile", { "@in.wav" }, 2, { "expected INPUT and OUTPUT" } },
        ErrorCase { "ThreeFiles", { "@in.wav", "@a.wav", "@b.wav" }, 2, { "-o DIR" } },
        ErrorCase { "UnknownOption", { "--crunch", "@in.wav", "@out.wav" },
                    2, { "unknown option --crunch" } },
        ErrorCase { "BitDepthAboveRange", { "--bit-depth", "100.5", "@in.wav", "@o.wav" },
                    2, { "--bit-depth 100.5", "0.00 to 100.00" } },
        ErrorCase { "VolumeBelowRange", { "--volume=-1", "@in.wav", "@o.wav" },
                    2, { "--volume -1", "0.00 to 24.00" } },
        ErrorCase { "VolumeAboveRange", { "--volume", "24.01", "@in.wav", "@o.wav" },
                    2, { "--volume 24.01" } },
        ErrorCase { "MixNotANumber", { "--mix", "lots", "@in.wav", "@o.wav" },
                    2, { "--mix lots", "not a number" } },
        ErrorCase { "SettingWithoutValue", { "@in.wav", "@o.wav", "--mix" }, 2, { "--mix needs a value" } },
        ErrorCase { "SettingTwice", { "--mix", "5", "--mix=6", "@in.wav", "@o.wav" },
                    2, { "more than once" } },
        ErrorCase { "UnknownBits", { "--bits", "20", "@in.wav", "@o.wav" }, 2, { "--bits 20" } },
        ErrorCase { "NoJobs", { "-j", "0", "-o", "@out", "@in.wav" }, 2, { "-j 0" } },
        ErrorCase { "NoBlockSize", { "--block-size", "0", "@in.wav", "@o.wav" }, 2, { "--block-size 0" } },
        ErrorCase { "DemoWithInput", { "--demo", "@in.wav", "@o.wav" }, 2, { "--demo takes one OUTPUT" } },
        ErrorCase { "EmptyOutputArgument", { "@in.wav", "" }, 2, { "an empty argument names no file" } },
        ErrorCase { "EmptyInputArgument", { "", "@o.wav" }, 2, { "an empty argument names no file" } },
        // Input: exit code 3.
        ErrorCase { "MissingInput", { "@missing.wav", "@o.wav" }, 3, { "@missing.wav", "no such file" } },
        ErrorCase { "InputNotAudio", { "@garbage.wav", "@o.wav" }, 3, { "@garbage.wav", "not a WAV" } },
        ErrorCase { "AiffWithZeroBitSamples", { "@zero-bits.aiff", "@o.wav" }, 3, { "@zero-bits.aiff", "0 bits" } },
        ErrorCase { "InputIsAFolder", { "@sub", "@o.wav" }, 3, { "@sub", "is a folder" } },
        ErrorCase { "ThreeChannels", { "@three.wav", "@o.wav" },
                    3, { "@three.wav", "3 channels", "mono or stereo" } },
        ErrorCase { "MissingState", { "--state", "@none.vstpreset", "@in.wav", "@o.wav" },
                    3, { "@none.vstpreset" } },
        ErrorCase { "StateWithAChunkOutsideTheFile", { "--state", "@damaged.vstpreset", "@in.wav", "@o.wav" },
                    3, { "@damaged.vstpreset", "damaged preset" } },
        ErrorCase { "OneBadInputOfABatch", { "-o", "@out", "@in.wav", "@missing.wav" },
                    3, { "@missing.wav" } },
        ErrorCase { "NoStateSavedWhenAnInputIsBad",
                    { "--save-state", "@new.vstpreset", "@missing.wav", "@o.wav" },
                    3, { "@missing.wav" } },
        ErrorCase { "NoBatchFolderLeftWhenAnInputIsBad", { "-o", "@new", "@missing.wav" },
                    3, { "@missing.wav" } },
        // Output: exit code 4.
        ErrorCase { "OutputExists", { "@in.wav", "@existing.wav" },
                    4, { "@existing.wav", "already exists", "--force" } },
        ErrorCase { "OutputIsTheInput", { "-f", "@in.wav", "@in.wav" }, 4, { "is the input" } },
        ErrorCase { "OutputLinksToTheInput", { "--force", "@in.wav", "@link.wav" },
                    4, { "@link.wav", "is the input" } },
        ErrorCase { "OutputIsAHardLinkOfTheInput", { "--force", "@in.wav", "@hard.wav" },
                    4, { "@hard.wav", "is the input" } },
        ErrorCase { "OutputIsAFolder", { "--force", "@in.wav", "@out" }, 4, { "@out", "is a folder" } },
        ErrorCase { "OutputFolderMissing", { "@in.wav", "@nowhere/o.wav" },
                    4, { "@nowhere/o.wav", "folder does not exist" } },
        ErrorCase { "OutputFolderIsAFile", { "@in.wav", "@existing.wav/o.wav" },
                    4, { "@existing.wav/o.wav", "@existing.wav is a file, not a folder" } },
        ErrorCase { "UnknownExtension", { "@in.wav", "@o.mp3" }, 4, { "@o.mp3", "unknown format" } },
        ErrorCase { "FlacHasNoFloat", { "--bits", "32", "@in.wav", "@o.flac" },
                    4, { "@o.flac", "16 or 24" } },
        ErrorCase { "OggTakesNoBits", { "--bits", "16", "@in.wav", "@o.ogg" }, 4, { "@o.ogg", "lossy" } },
        ErrorCase { "BatchIntoTheInputsFolder", { "-f", "-o", "@", "@in.wav" }, 4, { "is the input" } },
        ErrorCase { "BatchNamesCollide", { "-o", "@out", "@in.wav", "@sub/in.wav" },
                    4, { "@out/in.wav", "would be written here" } },
        ErrorCase { "BatchFolderCannotBeMade", { "-o", "@nowhere/deeper", "@in.wav" },
                    4, { "@nowhere/deeper", "cannot make" } },
        ErrorCase { "StateSavedOverTheInput", { "-f", "--save-state", "@in.wav", "@in.wav", "@o.wav" },
                    4, { "is the input" } },
        // Plug-in: exit code 5.
        ErrorCase { "MissingModule", { "--plugin", "@Missing.vst3", "@in.wav", "@o.wav" },
                    5, { "@Missing.vst3", "no such file" } },
        ErrorCase { "ModuleIsAFile", { "--plugin", "@in.wav", "@in.wav", "@o.wav" },
                    5, { "not a VST3 bundle" } },
        ErrorCase { "BundleWithoutBinary", { "--plugin", "@Empty.vst3", "--list-params" },
                    5, { "@Empty.vst3", "Empty.so is missing" } },
        ErrorCase { "BinaryIsNoLibrary", { "--plugin", "@Broken.vst3", "@in.wav", "@o.wav" },
                    5, { "@Broken.vst3", "cannot load", "Broken.so" } },
        ErrorCase { "StateNotAPreset", { "--state", "@bad.vstpreset", "@in.wav", "@o.wav" },
                    5, { "@bad.vstpreset", "does not accept" } }),
    [] (const testing::TestParamInfo<ErrorCase>& info) { return std::string (info.param.name); });

// Ctrl-C in the middle of a long file: the render stops with exit code 130 and leaves the
// folder as it was, the earlier output it was about to replace included.
TEST_F (RenderFixture, InterruptedRenderLeavesNeitherOutputNorTemporaryFile)
{
    // A minute of stereo in one-sample blocks takes seconds, long enough to interrupt.
    writeAudioFile (file ("long.wav"), testChannels (2, 60 * 48000), 48000.0);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier render"));
    const auto before = snapshot();

    RendererProcess process ({ "--plugin", moduleBundle().getFullPathName().toStdString(), "--force",
                               "--block-size", "1", path ("long.wav"), path ("out.wav") },
                             {});

    // Wait until the render is under way: its hidden temporary file has appeared and grows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    bool writing = false;

    while (! writing && std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".out_temp*"))
            writing = writing || entry.getFileSize() > 100000;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    ASSERT_TRUE (writing) << "the render never started: " << process.getStandardError();
    process.sendSignal (SIGINT);
    ASSERT_TRUE (process.waitForExit (std::chrono::seconds (30))) << "still running after Ctrl-C";

    EXPECT_EQ (process.getExitCode(), 130);
    EXPECT_TRUE (isOneLine (process.getStandardError()));
    EXPECT_NE (process.getStandardError().find ("interrupted"), std::string::npos)
        << process.getStandardError();
    EXPECT_EQ (process.getStandardOutput(), "");
    EXPECT_TRUE (snapshot() == before) << "the folder changed";
}
} // namespace
