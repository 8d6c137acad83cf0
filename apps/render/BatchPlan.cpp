#include "BatchPlan.h"

#include "SystemFiles.h"
#include "TemporaryFileRegistry.h"

namespace
{
RenderFailure outputError (const juce::File& file, const juce::String& reason)
{
    return { ExitCode::output, file.getFullPathName() + ": " + reason };
}

} // namespace

BatchPlan::BatchPlan (const RenderOptions& renderOptions, const std::vector<RenderJob>& renderJobs)
    : options (renderOptions),
      jobs (renderJobs)
{
    juce::Array<juce::File> files;

    for (const auto& job : jobs)
        if (! job.demo)
            files.add (job.input);

    if (options.stateFile != juce::File())
        files.add (options.stateFile);

    for (const auto& file : files)
        if (const auto id = findFile (file))
            inputs.push_back ({ file, *id });

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        inputsByFile.emplace (inputs[i].id, i);
        inputsByName.emplace (inputs[i].file.getFullPathName(), i);
    }

    std::map<FileId, size_t> streams;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (jobs[i].demo)
            continue;

        const auto status = SystemFiles::getStatus (jobs[i].input);

        if (status.exists && ! status.regular && ! status.folder)
            if (const auto id = findFile (jobs[i].input))
                if (const auto [first, isNew] = streams.emplace (*id, i); ! isNew)
                    repeatedStreams.emplace (i, std::pair { first->second, status.kind });
    }
}

void BatchPlan::checkInput (size_t jobIndex) const
{
    if (const auto repeated = repeatedStreams.find (jobIndex); repeated != repeatedStreams.end())
    {
        const auto& [first, mode] = repeated->second;
        const auto kind = mode.fromFirstOccurrenceOf (" ", false, false);
        throw RenderFailure { ExitCode::input, jobs[jobIndex].input.getFullPathName() + ": is the same " + kind
                                                   + " as " + jobs[first].input.getFullPathName()
                                                   + ", whose bytes can be read once only" };
    }
}

const BatchPlan::Input* BatchPlan::findInput (const juce::File& target) const
{
    if (const auto byName = inputsByName.find (target.getFullPathName()); byName != inputsByName.end())
        return &inputs[byName->second];

    if (const auto id = findFile (target))
        if (const auto byFile = inputsByFile.find (*id); byFile != inputsByFile.end())
            return &inputs[byFile->second];

    return nullptr;
}

juce::String BatchPlan::findInputFile (const FileIdentity& file) const
{
    const auto found = inputsByFile.find (file);
    return found != inputsByFile.end() ? inputs[found->second].file.getFullPathName() : juce::String();
}

std::optional<BatchPlan::FileId> BatchPlan::findFile (const juce::File& file)
{
    return SystemFiles::identify (file);
}

juce::String BatchPlan::placeOf (const juce::File& file)
{
    const auto folder = findFile (file.getParentDirectory());

    if (! folder)
        return file.getFullPathName();

    return juce::String ((juce::int64)folder->device) + ":" + juce::String ((juce::int64)folder->inode) + "/"
           + file.getFileName();
}

void BatchPlan::checkTarget (const juce::File& target) const
{
    if (const auto* input = findInput (target))
        throw outputError (target, "is the input " + input->file.getFullPathName()
                                       + "; the input is never written");

    const auto path = target.getFullPathName();

    if (const auto reserved = SystemFiles::describeReservedName (target.getFileName()); reserved.isNotEmpty())
        throw outputError (target, reserved);

    if (const auto status = SystemFiles::getStatus (target); status.exists)
    {
        if (status.folder)
            throw outputError (target, "is a folder");

        if (! status.regular)
            throw outputError (target, "is " + status.kind
                                           + "; only a regular file is replaced, even with --force");
    }

    const auto folder = target.getParentDirectory();
    const auto folderPath = folder.getFullPathName();

    if (folder.exists() && ! folder.isDirectory())
        throw outputError (target, "its folder " + folderPath + " is a file, not a folder");

    if (! folder.isDirectory())
        throw outputError (target, "its folder does not exist");

    if (const auto reason = SystemFiles::checkFolderIsWritable (folder); reason.isNotEmpty())
        throw outputError (target, "its folder cannot be written: " + reason);

    // The hidden temporary file's name is longer than the target's, and has to fit as well.
    const auto added = TemporaryFileRegistry::getAddedNameLength();
    const auto nameLength = SystemFiles::measureName (target.getFileName()) + added;
    const auto nameMaximum = SystemFiles::getMaximumNameLength (folder);
    const auto unit = SystemFiles::getNameLengthUnit();
    const auto pathMaximum = SystemFiles::getMaximumPathLength();

    if (nameLength > nameMaximum)
        throw outputError (target, "the name is too long: its hidden temporary file's name would have "
                                       + juce::String (nameLength) + " " + unit + ", and the folder takes "
                                       + juce::String (nameMaximum) + " at most");

    if (SystemFiles::measurePath (path) + added >= pathMaximum)
        throw outputError (target, "the path is too long for its hidden temporary file ("
                                       + juce::String (pathMaximum - 1 - added) + " " + unit + " at most)");

    // A link is an existing name too, even one that leads nowhere.
    if (! options.force && SystemFiles::nameIsTaken (target))
        throw outputError (target, "already exists; --force replaces it");
}

void BatchPlan::checkOutput (size_t jobIndex) const
{
    const auto& job = jobs[jobIndex];
    checkTarget (job.output);

    // Each earlier output's place, found once.
    for (; placesKnown < jobIndex; ++placesKnown)
        outputPlaces.emplace (placeOf (jobs[placesKnown].output), placesKnown);

    if (const auto earlier = outputPlaces.find (placeOf (job.output)); earlier != outputPlaces.end())
        throw outputError (job.output, "both " + jobs[earlier->second].input.getFullPathName() + " and "
                                           + job.input.getFullPathName() + " would be written here");
}

void BatchPlan::checkSavedState() const
{
    const auto& target = options.saveStateFile;
    checkTarget (target);

    const auto place = placeOf (target);

    for (const auto& job : jobs)
        if (placeOf (job.output) == place)
            throw outputError (target,
                               "both --save-state and "
                                   + (job.demo ? juce::String ("--demo") : job.input.getFullPathName())
                                   + " would be written here");
}
