#pragma once

#include "AudioFiles.h"
#include "RendererProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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
        the files' bytes. No entry is an empty block, whose null data the sanitizers would
        see handed to memcpy and memcmp when snapshots are copied and compared. */
    std::map<std::string, juce::MemoryBlock> snapshot() const
    {
        std::map<std::string, juce::MemoryBlock> files;

        const auto everything = juce::File::findFilesAndDirectories;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", everything))
        {
            const auto& found = entry.getFile();
            juce::MemoryOutputStream description;

            if (found.isSymbolicLink())
                description << "link to " << found.getLinkedTarget().getFullPathName();
            else if (found.isDirectory())
                description << "folder";
            else
                description << "file " << fileBytes (found);

            files.emplace (found.getRelativePathFrom (folder).toStdString(), description.getMemoryBlock());
        }

        return files;
    }

    static juce::MemoryBlock fileBytes (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::File folder;
};

/** stderr holds exactly one line. */
inline testing::AssertionResult isOneLine (const std::string& text)
{
    if (text.empty() || text.back() != '\n' || text.find ('\n') != text.size() - 1)
        return testing::AssertionFailure() << "not one line: \"" << text << "\"";

    return testing::AssertionSuccess();
}
