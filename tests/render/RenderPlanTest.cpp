#include "RenderFixture.h"

#include "common/TestSignals.h"

#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
}

/** The preset with its first occurrence of one text replaced by another of the same length. */
void writeChangedPreset (const juce::File& preset, const juce::File& changed, const std::string& from,
                         const std::string& to)
{
    const auto bytes = bytesOf (preset);
    std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto at = text.find (from);
    ASSERT_NE (at, std::string::npos) << from;
    ASSERT_EQ (from.size(), to.size());
    text.replace (at, from.size(), to);
    writeBytes (changed, juce::MemoryBlock (text.data(), text.size()));
}

/** The preset with its chunk list's "Comp" entry pointing one byte further: still inside
    the file, so that only the plug-in can tell. */
void writeShiftedPreset (const juce::File& preset, const juce::File& changed)
{
    auto bytes = bytesOf (preset);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto entry = text.find ("Comp", text.rfind ("List"));
    ASSERT_NE (entry, std::string::npos);
    auto* offset = static_cast<char*> (bytes.getData()) + entry + 4;
    juce::int64 value = 0;
    std::memcpy (&value, offset, sizeof (value));
    ++value;
    std::memcpy (offset, &value, sizeof (value));
    writeBytes (changed, bytes);
}

void makeLink (const juce::File& folder, const char* linkName, const std::string& target)
{
    const auto link = folder.getChildFile (juce::String::fromUTF8 (linkName));
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    ASSERT_EQ (symlink (target.c_str(), link.getFullPathName().toRawUTF8()), 0) << linkName;
}

/** A folder nobody may write, root included: read-only permissions, and for root the
    file system's immutable flag. False where neither can be had. */
bool makeUnwritable (const juce::File& directory, bool unwritable)
{
    if (geteuid() != 0)
        return chmod (directory.getFullPathName().toRawUTF8(), unwritable ? 0555 : 0755) == 0;

    const auto fd = open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

    if (fd < 0)
        return false;

    int flags = 0;
    auto done = ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    close (fd);
    return done;
}

struct RefusalCase
{
    const char* name;
    // Makes the files the case needs beyond the common ones; false: cannot, skip the case.
    std::function<bool (const juce::File& folder)> arrange;
    std::vector<std::string> arguments; // "@name" is the file "name" in the scratch folder
    int exitCode;
    std::vector<std::string> messageParts;
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const RefusalCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderRefusals : public RenderFixture, public testing::WithParamInterface<RefusalCase>
{
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        writeAudioFile (file ("in.wav"), testChannels (2, 4800), 48000.0);

        const auto saved = render (
            { "--bit-depth", "62.5", "--volume", "9", "--mix", "80", "--save-state", path ("s.vstpreset") });
        ASSERT_EQ (saved.exitCode, 0) << saved.standardError;
    }

    void TearDown() override
    {
        if (file ("ro").isDirectory())
            makeUnwritable (file ("ro"), false);

        RenderFixture::TearDown();
    }
};

bool nothingMore (const juce::File&)
{
    return true;
}

// Everything a run would read or write is checked before the first byte is written: the
// batch's files among themselves, the places of the outputs, the state file, the arguments.
TEST_P (RenderRefusals, RefusesBeforeWritingAnything)
{
    const auto& c = GetParam();

    if (! c.arrange (folder))
        GTEST_SKIP() << "this machine cannot make the arrangement";

    expectRefusal (c.arguments, c.exitCode, c.messageParts);
}

const std::string longName =
    juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 120).toStdString();

using Arrangement = std::function<bool (const juce::File& folder)>;

Arrangement linkTo (const char* name, const std::string& target)
{
    return [=] (const juce::File& folder)
    {
        makeLink (folder, name, target);
        return true;
    };
}

Arrangement fifo (const char* name)
{
    return [=] (const juce::File& folder)
    {
        return mkfifo (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0644) == 0;
    };
}

/** x.vstpreset: the saved preset with texts of it replaced by others of the same length. */
Arrangement changedPreset (std::vector<std::pair<std::string, std::string>> changes)
{
    return [=] (const juce::File& folder)
    {
        folder.getChildFile ("s.vstpreset").copyFileTo (folder.getChildFile ("x.vstpreset"));

        for (const auto& [from, to] : changes)
            writeChangedPreset (folder.getChildFile ("x.vstpreset"), folder.getChildFile ("x.vstpreset"),
                                from, to);

        return true;
    };
}

const std::vector<std::string> renderWithDamagedState { "--state", "@x.vstpreset", "@in.wav", "@o.wav" };

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderRefusals,
    testing::Values (
        // The batch's files: an output that is another job's input, found through a link.
        RefusalCase { "OutputIsAnotherJobsInputThroughALink",
                      [] (const juce::File& folder)
                      {
                          EXPECT_TRUE (folder.getChildFile ("a").createDirectory());
                          EXPECT_TRUE (folder.getChildFile ("D").createDirectory());
                          writeAudioFile (folder.getChildFile ("a/x.wav"), testChannels (2, 480), 48000.0);
                          writeAudioFile (folder.getChildFile ("D/x.wav"), testChannels (1, 480), 48000.0);
                          makeLink (folder, "L/z.wav",
                                    folder.getChildFile ("D/x.wav").getFullPathName().toStdString());
                          return true;
                      },
                      { "-f", "-j", "1", "-o", "@D", "@a/x.wav", "@L/z.wav" },
                      4,
                      { "@D/x.wav: is the input", "@L/z.wav" } },
        RefusalCase { "SavedStateIsAnOutputThroughALinkedFolder",
                      [] (const juce::File& folder)
                      {
                          EXPECT_TRUE (folder.getChildFile ("D").createDirectory());
                          makeLink (folder, "E", folder.getChildFile ("D").getFullPathName().toStdString());
                          return true;
                      },
                      { "--save-state", "@E/in.wav", "-o", "@D", "@in.wav" },
                      4,
                      { "@E/in.wav: both --save-state and", "@in.wav" } },
        RefusalCase { "SavedStateIsTheOutput",
                      nothingMore,
                      { "--save-state", "@o.wav", "@in.wav", "@o.wav" },
                      4,
                      { "@o.wav", "both --save-state" } },
        RefusalCase { "StateIsTheOutput",
                      nothingMore,
                      { "-f", "--state", "@s.vstpreset", "@in.wav", "@s.vstpreset" },
                      4,
                      { "@s.vstpreset: is the input" } },
        RefusalCase { "SavedStateIsTheState",
                      nothingMore,
                      { "-f", "--state", "@s.vstpreset", "--save-state", "@s.vstpreset" },
                      4,
                      { "@s.vstpreset: is the input" } },
        // The places of the outputs.
        RefusalCase { "NameTooLongForItsTemporaryFile",
                      nothingMore,
                      { "@in.wav", "@" + longName + ".wav" },
                      4,
                      { "name is too long", "258 bytes" } },
        RefusalCase { "UnwritableFolderBesideAWritableSavedState",
                      [] (const juce::File& folder)
                      {
                          const auto readOnly = folder.getChildFile ("ro");
                          return readOnly.createDirectory() && makeUnwritable (readOnly, true);
                      },
                      { "--save-state", "@new.vstpreset", "-o", "@ro", "@in.wav" },
                      4,
                      { "@ro/in.wav", "cannot be written" } },
        RefusalCase { "OutputIsAFifo",
                      fifo ("fifo.wav"),
                      { "-f", "@in.wav", "@fifo.wav" },
                      4,
                      { "@fifo.wav", "is a FIFO", "even with --force" } },
        RefusalCase { "OutputLinksToACharacterDevice",
                      linkTo ("null.wav", "/dev/null"),
                      { "-f", "@in.wav", "@null.wav" },
                      4,
                      { "@null.wav", "is a character device" } },
        RefusalCase { "SavedStateLinksToACharacterDevice",
                      linkTo ("null.vstpreset", "/dev/null"),
                      { "-f", "--save-state", "@null.vstpreset" },
                      4,
                      { "@null.vstpreset", "is a character device" } },
        // State files that are no presets, or presets the plug-in would ignore.
        RefusalCase { "StateFromAnEndlessDevice",
                      nothingMore,
                      { "--state", "/dev/zero", "@in.wav", "@o.wav" },
                      3,
                      { "/dev/zero", "not a regular file" } },
        RefusalCase { "StateIsAFifo",
                      fifo ("p.vstpreset"),
                      { "--state", "@p.vstpreset", "@in.wav", "@o.wav" },
                      3,
                      { "@p.vstpreset", "not a regular file" } },
        RefusalCase { "StateLargerThanOneMiB",
                      [] (const juce::File& folder)
                      {
                          juce::MemoryBlock bytes;
                          bytes.setSize ((1 << 20) + 1, true);
                          return folder.getChildFile ("big.vstpreset")
                              .replaceWithData (bytes.getData(), bytes.getSize());
                      },
                      { "--state", "@big.vstpreset", "@in.wav", "@o.wav" },
                      3,
                      { "@big.vstpreset", "1 MiB" } },
        RefusalCase { "StateWithADamagedMagic",
                      changedPreset ({ { "VC2!", "VC3!" } }),
                      renderWithDamagedState,
                      5,
                      { "@x.vstpreset", "ignores this state" } },
        RefusalCase {
            "StateWithAnotherRootTag",
            changedPreset ({ { "<PARAMETERS>", "<PARAMETERZ>" }, { "</PARAMETERS>", "</PARAMETERZ>" } }),
            renderWithDamagedState,
            5,
            { "@x.vstpreset", "ignores this state" } },
        RefusalCase { "StateWithOneXmlByteChanged",
                      changedPreset ({ { "\"/>", "\"!>" } }),
                      { "--list-params", "--state", "@x.vstpreset" },
                      5,
                      { "@x.vstpreset", "ignores this state" } },
        RefusalCase { "StateWithAShiftedChunk",
                      [] (const juce::File& folder)
                      {
                          writeShiftedPreset (folder.getChildFile ("s.vstpreset"),
                                              folder.getChildFile ("x.vstpreset"));
                          return true;
                      },
                      { "--state", "@x.vstpreset", "--save-state", "@y.vstpreset" },
                      5,
                      { "@x.vstpreset", "ignores" } },
        // Arguments.
        RefusalCase {
            "ArgumentNotUtf8", nothingMore, { "in\xff.wav", "@o.wav" }, 2, { "is not valid UTF-8" } },
        RefusalCase { "MixInDecibels",
                      nothingMore,
                      { "--mix", "6dB", "@in.wav", "@o.wav" },
                      2,
                      { "--mix 6dB: not a number" } },
        RefusalCase { "VolumeInPercent",
                      nothingMore,
                      { "--volume", "6 %", "@in.wav", "@o.wav" },
                      2,
                      { "--volume 6 %: not a number", "6 dB" } },
        RefusalCase {
            "UnitTwice", nothingMore, { "--mix", "50%%", "@in.wav", "@o.wav" }, 2, { "not a number" } },
        RefusalCase {
            "UnitAlone", nothingMore, { "--volume", "dB", "@in.wav", "@o.wav" }, 2, { "not a number" } },
        RefusalCase { "UnitSpelledOut",
                      nothingMore,
                      { "--volume", "6 decibels", "@in.wav", "@o.wav" },
                      2,
                      { "not a number" } },
        RefusalCase { "SpaceBeforeTheNumber",
                      nothingMore,
                      { "--mix", " 50", "@in.wav", "@o.wav" },
                      2,
                      { "not a number" } }),
    [] (const testing::TestParamInfo<RefusalCase>& info) { return std::string (info.param.name); });

struct UnitCase
{
    const char* name;
    const char* option;
    const char* typed;
    const char* plain; // the same value as a plain number
};

/** Names the case in failure messages instead of dumping its bytes. */
void PrintTo (const UnitCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RenderUnits : public RenderFixture, public testing::WithParamInterface<UnitCase>
{
};

// A value typed as in the editor's boxes renders exactly as the plain number: the value that
// passed the range check is the value the plug-in gets.
TEST_P (RenderUnits, RendersLikeThePlainNumber)
{
    const auto& c = GetParam();
    writeAudioFile (file ("in.wav"), testChannels (2, 4800), 48000.0);

    const auto typed = render ({ c.option, c.typed, path ("in.wav"), path ("typed.wav") });
    const auto plain = render ({ c.option, c.plain, path ("in.wav"), path ("plain.wav") });
    const auto fromDefaults = render ({ path ("in.wav"), path ("defaults.wav") });
    ASSERT_EQ (typed.exitCode, 0) << typed.standardError;
    ASSERT_EQ (plain.exitCode, 0) << plain.standardError;
    ASSERT_EQ (fromDefaults.exitCode, 0) << fromDefaults.standardError;

    EXPECT_TRUE (bytesOf (file ("typed.wav")) == bytesOf (file ("plain.wav")));
    EXPECT_FALSE (bytesOf (file ("typed.wav")) == bytesOf (file ("defaults.wav")))
        << "the setting had an effect";
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderUnits,
                          testing::Values (UnitCase { "PercentSign", "--mix", "50%", "50" },
                                           UnitCase { "PercentAfterASpace", "--mix", "50 %", "50" },
                                           UnitCase { "BitDepthInPercent", "--bit-depth", "62.5%", "62.5" },
                                           UnitCase { "Decibels", "--volume", "6dB", "6" },
                                           UnitCase { "DecibelsAfterASpace", "--volume", "6 dB", "6" },
                                           UnitCase { "DecibelsInCapitals", "--volume", "6 DB", "6" },
                                           UnitCase { "DecibelsInSmallLetters", "--volume", "6db", "6" },
                                           UnitCase { "ExponentReadOnce", "--bit-depth",
                                                      "0.00000000000000000001e21", "10" }),
                          [] (const testing::TestParamInfo<UnitCase>& info)
                          { return std::string (info.param.name); });

// Non-ASCII names in every option that takes one, printed back with their own bytes.
TEST_F (RenderFixture, TakesAndPrintsUtf8NamesInEveryOption)
{
    const auto at = [this] (const char* name)
    {
        return inFolder ({ std::string ("@") + name }, folder)[0];
    };
    const auto asFile = [] (const std::string& name)
    {
        return juce::File (juce::CharPointer_UTF8 (name.c_str()));
    };

    const auto bundle = at ("pl\xc3\xbcgins/Quendrix.vst3");
    ASSERT_TRUE (asFile (bundle).getParentDirectory().createDirectory());
    ASSERT_EQ (symlink (moduleBundle().getFullPathName().toRawUTF8(), bundle.c_str()), 0);

    const auto preset = at ("pr\xc3\xa9r\xc3\xa9glage-\xc3\x9f.vstpreset");
    const auto input = at ("\xc3\xbc"
                           "ber.wav");
    const auto second = at ("~ na\xc3\xafve.wav"); // a tilde and a space are parts of a name too
    const auto output = at ("dossier-\xc3\xa9/r\xc3\xa9sum\xc3\xa9.wav");
    const auto batch = at ("sortie-\xc3\xbc");
    writeAudioFile (asFile (input), testChannels (2, 4800), 48000.0);
    writeAudioFile (asFile (second), testChannels (1, 4800), 48000.0);
    ASSERT_TRUE (asFile (output).getParentDirectory().createDirectory());

    const auto saved = render ({ "--plugin", bundle, "--bit-depth", "40", "--save-state", preset });
    ASSERT_EQ (saved.exitCode, 0) << saved.standardError;
    EXPECT_EQ (saved.standardOutput, preset + "\n");

    const auto single = render ({ "--plugin", bundle, "--state", preset, input, output });
    ASSERT_EQ (single.exitCode, 0) << single.standardError;
    EXPECT_EQ (single.standardOutput, output + "\n");
    EXPECT_EQ (access (output.c_str(), F_OK), 0) << "written under its own name";

    const auto several = render ({ "--state", preset, "-o", batch, input, second });
    ASSERT_EQ (several.exitCode, 0) << several.standardError;
    EXPECT_EQ (several.standardOutput, at ("sortie-\xc3\xbc/\xc3\xbc"
                                           "ber.wav")
                                           + "\n" + at ("sortie-\xc3\xbc/~ na\xc3\xafve.wav") + "\n");

    const auto missing = at ("fehlt-\xc3\xbc.wav");
    const auto failed = render ({ missing, at ("x.wav") });
    EXPECT_EQ (failed.exitCode, 3);
    EXPECT_EQ (failed.standardError, "quendrix-render: " + missing + ": no such file\n");
}
} // namespace

//==============================================================================
namespace
{
/** Many tiny copies of one WAV file, written byte for byte: a large batch made quickly. */
std::vector<std::string> manyInputs (const juce::File& folder, const juce::File& original, int count)
{
    juce::MemoryBlock bytes;
    original.loadFileAsData (bytes);
    std::vector<std::string> paths;

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile (juce::String (i) + ".wav");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        paths.push_back (file.getFullPathName().toStdString());
    }

    return paths;
}
} // namespace

TEST_F (RenderFixture, PlansALargeBatchInNLogNTime)
{
    // 20,000 inputs and, last, one whose output name collides with the first's: the whole
    // plan runs and fails at its end, before anything is written. Comparing each output with
    // every earlier one took minutes for this many; the watchdog allows one. Under a limit of
    // 64 open files, as the plan holds none of the files it checks open.
    writeAudioFile (file ("one.wav"), testChannels (2, 16), 48000.0);
    ASSERT_TRUE (file ("a").createDirectory());
    ASSERT_TRUE (file ("b").createDirectory());
    ASSERT_TRUE (file ("out").createDirectory());
    auto arguments = manyInputs (file ("a"), file ("one.wav"), 20000);
    ASSERT_TRUE (file ("one.wav").copyFileTo (file ("b/0.wav")));
    arguments.push_back (path ("b/0.wav"));
    arguments.insert (arguments.begin(), { "--no-plugin", "-o", path ("out") });

    RendererProcess::Options options;
    options.environment = { "HOME=" + path ("home") };
    options.launcher = { "/usr/bin/prlimit", "--nofile=64", "--" };
    const auto result = runRenderer (arguments, options, std::chrono::seconds (60));
    EXPECT_EQ (result.exitCode, 4) << result.standardError.substr (0, 500);
    EXPECT_NE (result.standardError.find ("would be written here"), std::string::npos);
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RenderFixture, InterruptionDuringTheBatchPlanStopsAtOnce)
{
    writeAudioFile (file ("one.wav"), testChannels (2, 16), 48000.0);
    ASSERT_TRUE (file ("a").createDirectory());
    auto arguments = manyInputs (file ("a"), file ("one.wav"), 20000);
    arguments.insert (arguments.begin(), { "--no-plugin", "--quiet", "-o", path ("out") });

    RendererProcess process (arguments, { { "HOME=" + path ("home") } });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    process.sendSignal (SIGINT);

    ASSERT_TRUE (process.waitForExit (std::chrono::seconds (5))) << "still running 5 s after Ctrl-C";
    EXPECT_EQ (process.getExitCode(), 130) << process.getStandardError();
    EXPECT_NE (process.getStandardError().find ("interrupted"), std::string::npos) << process.getStandardError();
}

TEST_F (RenderFixture, ListsNamesWithControlCharactersAsOneLineEach)
{
    // A newline, a tab, an escape character and a backslash in names, as a careless script
    // or a download can leave them: stdout has one line per file written, read back by
    // undoing the escapes, and the files themselves have their real names.
    writeAudioFile (file ("in.wav"), testChannels (2, 480), 48000.0);
    const std::pair<std::string, std::string> names[] = {
        { "two\nlines.wav", "two\\nlines.wav" },
        { "tab\there.wav", "tab\\there.wav" },
        { "esc\x1b[31m.wav", "esc\\x1b[31m.wav" },
        { "back\\slash.wav", "back\\\\slash.wav" },
    };

    for (const auto& [name, listed] : names)
    {
        SCOPED_TRACE (listed);
        const auto output = folder.getFullPathName().toStdString() + "/" + name;
        const auto result = render ({ "--no-plugin", path ("in.wav"), output });
        ASSERT_EQ (result.exitCode, 0) << result.standardError;
        EXPECT_EQ (result.standardOutput, folder.getFullPathName().toStdString() + "/" + listed + "\n");
        EXPECT_TRUE (juce::File (juce::CharPointer_UTF8 (output.c_str())).existsAsFile());

        // An error about such a name is one line too.
        const auto refused = render ({ "--no-plugin", path ("in.wav"), output });
        EXPECT_EQ (refused.exitCode, 4);
        EXPECT_TRUE (isOneLine (refused.standardError)) << refused.standardError;
    }
}
