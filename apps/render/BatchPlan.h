#pragma once

#include "FileIdentity.h"
#include "FileRenderer.h"
#include "RenderOptions.h"

#include <map>
#include <optional>
#include <vector>

/**
    Every file a run reads and writes, resolved to the file on disk (device and inode) before
    the first byte is written, so that no output can be an input of the same batch, also
    through a link, and no file is written twice; and every output can be written where it is
    named: its folder exists and may be written, the name of its hidden temporary file fits,
    and what is there already is a regular file that --force may replace.
*/
class BatchPlan
{
public:
    BatchPlan (const RenderOptions& options, const std::vector<RenderJob>& jobs);

    /** Throws a RenderFailure with ExitCode::input if the job's input is a pipe, FIFO or
        device that an earlier job reads already: a stream gives its bytes to one reader. */
    void checkInput (size_t jobIndex) const;

    /** Throws a RenderFailure with ExitCode::output for the first problem of the job's output. */
    void checkOutput (size_t jobIndex) const;

    /** The same for the --save-state file. */
    void checkSavedState() const;

    /** The name of the input (or --state file) that is the file; empty if none is. */
    juce::String findInputFile (const FileIdentity& file) const;

private:
    using FileId = FileIdentity;

    struct Input
    {
        juce::File file;
        FileId id;
    };

    /** The file a name leads to, following links, if there is one. */
    static std::optional<FileId> findFile (const juce::File& file);

    /** One text for every spelling of a place: its folder's device and inode, and its name. */
    static juce::String placeOf (const juce::File& file);

    void checkTarget (const juce::File& target) const;

    /** The input that the target is, by name or as a file, if any. */
    const Input* findInput (const juce::File& target) const;

    const RenderOptions& options;
    const std::vector<RenderJob>& jobs;
    std::vector<Input> inputs; // every audio input and the --state file, those that exist

    // Looked up in n log n for a batch of n files: the inputs by file and by name, and the
    // places of the outputs checked so far with the job that writes there (checkOutput is
    // called for the jobs in order).
    std::map<FileId, size_t> inputsByFile;
    std::map<juce::String, size_t> inputsByName;
    mutable std::map<juce::String, size_t> outputPlaces;
    mutable size_t placesKnown = 0;

    // Each job whose input is a stream that an earlier job reads, with that job and what
    // kind of file the stream is.
    std::map<size_t, std::pair<size_t, juce::String>> repeatedStreams;
};
