#pragma once

#include "AudioFiles.h"
#include "RendererProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

/** Placeholders in a case's arguments, "@name", replaced by paths in the scratch folder. */
inline std::vector<std::string> inFolder (const std::vector<std::string>& arguments, const juce::File& folder)
{
    std::vector<std::string> result;

    for (const auto& argument : arguments)
    {
        // Joined as text: JUCE's getChildFile takes a name that starts with '~' for a path
        // from the home folder, which put such a file outside the test's folder.
        if (argument.rfind ("@", 0) == 0)
            result.push_back (folder.getFullPathName().toStdString() + "/" + argument.substr (1));
        else
            result.push_back (argument);
    }

    return result;
}

/** stderr holds exactly one line. */
inline testing::AssertionResult isOneLine (const std::string& text)
{
    if (text.empty() || text.back() != '\n' || text.find ('\n') != text.size() - 1)
        return testing::AssertionFailure() << "not one line: \"" << text << "\"";

    return testing::AssertionSuccess();
}

/** A scratch folder per test, the built module, and the renderer run on files in that folder. */
class RenderFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp, so that test programs running side by side never share a folder.
        char pattern[] = "/tmp/quendrix-render-test-XXXXXX";
        ASSERT_NE (mkdtemp (pattern), nullptr);
        folder = juce::File (pattern);
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** The bundle of the module this build made. */
    static juce::File moduleBundle()
    {
        // The binary sits in Quendrix.vst3/Contents/<machine>-linux/.
        const juce::File binary (QUENDRIX_MODULE_BINARY);
        return binary.getParentDirectory().getParentDirectory().getParentDirectory();
    }

    std::string path (const juce::String& name) const
    {
        return folder.getChildFile (name).getFullPathName().toStdString();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Runs the renderer on this build's module unless the arguments name one. HOME points
        into the scratch folder, so that nothing installed for the user takes part. */
    RenderResult render (std::vector<std::string> arguments, RendererProcess::Options options = {}) const
    {
        if (std::find (arguments.begin(), arguments.end(), "--plugin") == arguments.end())
            arguments.insert (arguments.begin(),
                              { "--plugin", moduleBundle().getFullPathName().toStdString() });

        options.environment.push_back ("HOME=" + path ("home"));
        return runRenderer (arguments, options);
    }

    /** Every file and folder in the scratch folder, hidden ones too: what each entry is, and
        the regular files' bytes (a FIFO is never opened). No entry is an empty block, whose
        null data the sanitizers would see handed to memcpy and memcmp when snapshots are
        copied and compared. */
    std::map<std::string, juce::MemoryBlock> snapshot() const
    {
        std::map<std::string, juce::MemoryBlock> files;

        const auto everything = juce::File::findFilesAndDirectories;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", everything))
        {
            const auto& found = entry.getFile();
            juce::MemoryOutputStream description;

            struct stat info {};

            if (found.isSymbolicLink())
                description << "link to " << found.getLinkedTarget().getFullPathName();
            else if (found.isDirectory())
                description << "folder";
            else if (lstat (found.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                description << "file " << fileBytes (found);
            else
                description << "special file";

            files.emplace (found.getRelativePathFrom (folder).toStdString(), description.getMemoryBlock());
        }

        return files;
    }

    /** Runs the renderer on arguments with "@name" placeholders and expects a failure: its
        exit code, one line on stderr that holds every part ("@name" again for a path),
        nothing on stdout, and the folder exactly as it was, with no output and no temporary
        file. */
    void expectRefusal (const std::vector<std::string>& arguments, int exitCode,
                        const std::vector<std::string>& messageParts) const
    {
        const auto before = snapshot();

        const auto result = render (inFolder (arguments, folder));

        EXPECT_EQ (result.exitCode, exitCode) << result.standardError;
        EXPECT_TRUE (isOneLine (result.standardError));
        EXPECT_EQ (result.standardError.rfind ("quendrix-render: ", 0), 0u) << result.standardError;
        EXPECT_EQ (result.standardOutput, "");

        for (auto part : messageParts)
        {
            if (part.rfind ("@", 0) == 0)
                part = inFolder ({ part }, folder)[0];

            EXPECT_NE (result.standardError.find (part), std::string::npos)
                << "\"" << part << "\" in: " << result.standardError;
        }

        const auto after = snapshot();
        EXPECT_EQ (after.size(), before.size());

        for (const auto& [name, bytes] : before)
        {
            const auto found = after.find (name);
            ASSERT_NE (found, after.end()) << name << " is gone";
            EXPECT_TRUE (found->second == bytes) << name << " changed";
        }

        for (const auto& [name, bytes] : after)
            EXPECT_NE (before.find (name), before.end()) << name << " was left behind";
    }

    static juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::File folder;
};
