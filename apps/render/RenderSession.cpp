#include "RenderSession.h"

#include "BatchPlan.h"
#include "Console.h"
#include "FileRenderer.h"
#include "Interruption.h"
#include "JobThreads.h"
#include "PluginHost.h"
#include "PluginSettings.h"
#include "ProcessLimits.h"
#include "ProgressDisplay.h"
#include "TemporaryFileRegistry.h"

#include <functional>
#include <mutex>
#include <optional>

namespace
{
std::vector<RenderJob> makeJobs (const RenderOptions& options)
{
    std::vector<RenderJob> jobs;

    if (options.demo)
    {
        jobs.push_back ({ {}, options.output, true });
        return jobs;
    }

    for (const auto& input : options.inputs)
    {
        const auto output = options.outputFolder != juce::File()
                                ? fileIn (options.outputFolder, input.getFileName())
                                : options.output;

        jobs.push_back ({ input, output, false });
    }

    return jobs;
}

/** Lists the files written in the order the jobs were given, whatever order they finish in. */
class OrderedListing
{
public:
    OrderedListing (const std::vector<RenderJob>& jobsToList, bool quietly)
        : jobs (jobsToList),
          finished (jobsToList.size(), false),
          written (jobsToList.size(), false),
          quiet (quietly)
    {
    }

    void jobFinished (size_t index, bool wasWritten)
    {
        const std::lock_guard<std::mutex> scope (lock);
        finished[index] = true;
        written[index] = wasWritten;

        for (; next < jobs.size() && finished[next]; ++next)
            if (written[next] && ! quiet)
                Console::get().printLine (Console::escapeName (jobs[next].output.getFullPathName()));
    }

private:
    const std::vector<RenderJob>& jobs;
    std::vector<bool> finished, written;
    size_t next = 0;
    bool quiet;
    std::mutex lock;
};

/** The jobs to run at once: as many as asked (one per core by default), no more than there
    are files, and as many as the limit on open files leaves room for. */
int fitJobs (const RenderOptions& options, size_t numJobs)
{
    const auto wanted = juce::jlimit (1, (int) juce::jmin (numJobs, (size_t) 1 << 20),
                                      options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    const auto byFiles = ProcessLimits::fitJobsToOpenFileLimit (wanted);
    const auto byMemory = ProcessLimits::fitJobsToAddressSpaceLimit (wanted);
    const auto openFiles = "the limit on open files (ulimit -n " + juce::String (ProcessLimits::getOpenFileLimit()) + ")";
    const auto addressSpace = "the limit on address space (ulimit -v "
                              + juce::String (ProcessLimits::getAddressSpaceLimit() / 1024) + ")";

    if (byFiles == 0)
        throw RenderFailure { ExitCode::resources, openFiles + " leaves no room for a render, which needs "
                                                       + juce::String (ProcessLimits::filesPerJob)
                                                       + " beyond those open now" };

    if (byMemory == 0)
        throw RenderFailure { ExitCode::resources,
                              addressSpace + " leaves no room for a render, which needs "
                                  + juce::String ((ProcessLimits::baseAddressSpace + ProcessLimits::addressSpacePerJob) >> 20)
                                  + " MiB" };

    const auto fitting = juce::jmin (byFiles, byMemory);

    // Said only when -j asked for more; one job per core is a default, not a request.
    if (fitting < wanted && options.jobs > 0)
        Console::get().printError ((byFiles <= byMemory ? openFiles : addressSpace) + " leaves room for "
                                   + juce::String (fitting) + " of the " + juce::String (wanted)
                                   + " jobs asked for; rendering " + juce::String (fitting) + " at a time");

    return fitting;
}

ExitCode reportInterruption()
{
    if (Interruption::getReason() == Interruption::Reason::lostStandardOutput)
    {
        Console::get().printError ("standard output is closed; stopped, and no unfinished output"
                                   " was written");
        return ExitCode::lostOutput;
    }

    Console::get().printError ("interrupted; no unfinished output was written");
    return ExitCode::interrupted;
}
} // namespace

RenderSession::RenderSession (const RenderOptions& renderOptions)
    : options (renderOptions)
{
}

ExitCode RenderSession::run()
{
    // Each job holds a few files and some address space; limits that leave room for fewer
    // jobs than asked run fewer at a time, and limits that leave room for none stop here,
    // before the module is loaded.
    const auto numJobs = options.demo ? (size_t) 1 : (size_t) options.inputs.size();
    const auto threads = options.rendersAudio() ? fitJobs (options, numJobs) : 0;

    std::optional<PluginHost> host;
    std::optional<PluginSettings> settings;
    std::unique_ptr<juce::AudioPluginInstance> probe;

    if (options.usePlugin)
    {
        host.emplace (options.plugin);

        // An instance that is never activated: it answers what the module's parameters take,
        // and holds the settings for --list-params and --save-state.
        probe = host->createInstance (48000.0, options.blockSize, 2);
        settings.emplace (options, host->getBundle(), *probe);

        if (options.listParameters)
        {
            const auto table = "Module:  " + host->getBundle().getFullPathName() + "\nPlug-in: "
                               + host->describe() + "\n\n" + PluginSettings::listParameters (*probe).trimEnd();
            return Console::get().printLine (table) ? ExitCode::success : reportInterruption();
        }
    }

    if (Interruption::isRequested())
        return reportInterruption();

    auto jobs = options.rendersAudio() ? makeJobs (options) : std::vector<RenderJob>();

    // -o makes its folder, though not the folders above it, and takes it away again if
    // nothing ends up in it.
    const auto& folder = options.outputFolder;
    const auto makesFolder = folder != juce::File() && ! folder.exists();

    if (makesFolder && (! folder.getParentDirectory().isDirectory() || ! folder.createDirectory()))
        throw RenderFailure { ExitCode::output, folder.getFullPathName() + ": cannot make this folder" };

    // Known to the signal handler too, which removes it if it is empty by then.
    const auto folderEntry = makesFolder ? TemporaryFileRegistry::registerFolder (folder)
                                         : TemporaryFileRegistry::Entry();

    const juce::ScopeGuard removeEmptyFolder { [&]
    {
        if (makesFolder && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    } };

    RenderProgress progress;
    FileRenderer renderer (options, host ? &*host : nullptr, settings ? &*settings : nullptr, progress);

    // Everything is checked before anything is written, so that a mistake in one name of a
    // batch costs nothing.
    std::optional<ExitCode> firstFailure;
    const auto check = [&firstFailure] (const std::function<void()>& checkOne)
    {
        try
        {
            checkOne();
        }
        catch (const RenderFailure& failure)
        {
            Console::get().printError (failure.message);
            firstFailure = firstFailure.value_or (failure.code);
        }
    };

    const BatchPlan plan (options, jobs);

    if (options.saveStateFile != juce::File())
        check ([&] { plan.checkSavedState(); });

    // A large batch takes a while to check: the terminal hears what is going on.
    constexpr size_t largeBatch = 1000;

    if (jobs.size() >= largeBatch && ! options.quiet && ProgressDisplay::isWanted())
        Console::get().printError ("checking " + juce::String ((juce::int64) jobs.size())
                                   + " files before the first is written");

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // Ctrl-C or SIGTERM stops the plan at once, as it stops a render.
        if (Interruption::isRequested())
            return reportInterruption();

        check ([&]
        {
            plan.checkInput (i);
            plan.checkOutput (i);
            progress.totalSamples += renderer.check (jobs[i]);
        });
    }

    if (firstFailure)
        return *firstFailure;

    if (Interruption::isRequested())
        return reportInterruption();

    if (options.saveStateFile != juce::File())
    {
        PluginSettings::saveState (*probe, options.saveStateFile, options.force);

        if (! options.quiet && ! Console::get().printLine (Console::escapeName (options.saveStateFile.getFullPathName())))
            return reportInterruption();
    }

    // The probe stays until the last job is done: while any instance lives, the module keeps
    // its message thread and its JUCE state, which releasing the last instance would stop and
    // the next job's instance start again, about 10 ms each time.

    if (jobs.empty())
        return ExitCode::success;

    progress.totalFiles = (int) jobs.size();

    std::unique_ptr<ProgressDisplay> display;

    if (! options.quiet && ProgressDisplay::isWanted())
        display = std::make_unique<ProgressDisplay> (progress);

    std::vector<std::optional<RenderFailure>> failures (jobs.size());
    OrderedListing listing (jobs, options.quiet);

    const auto stopDispatching = []
    {
        // Posting the stop allocates a message; under a memory limit it is tried again.
        for (;;)
        {
            try
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
                return;
            }
            catch (const std::bad_alloc&)
            {
                juce::Thread::sleep (10);
            }
        }
    };

    // Opened once, right after the plan checked it by name: every job works in this folder.
    const OutputFolder outputFolder (jobs.front().output.getParentDirectory());
    const SafeOutput::InputFinder findInput = [&plan] (const FileIdentity& file)
    {
        return plan.findInputFile (file);
    };

    const auto renderOne = [&] (size_t i)
    {
        auto written = false;

        try
        {
            renderer.render (jobs[i], outputFolder, findInput);
            ++progress.filesDone;
            written = true;
        }
        catch (...)
        {
            // Whatever stopped the job, its temporary file is gone by now, and the batch
            // goes on as after any failed job.
            failures[i] = describeException (std::current_exception(), jobs[i].output.getFullPathName());

            if (failures[i]->code != ExitCode::interrupted)
                Console::get().printError (failures[i]->message);
        }

        listing.jobFinished (i, written);
    };

    {
        JobThreads workers (jobs.size(), threads, renderOne, stopDispatching);

        if (workers.getNumStarted() == 0)
            throw RenderFailure { ExitCode::resources,
                                  "cannot start a thread to render on (not enough memory; is there a limit, ulimit -v?)" };

        // The main thread serves the instances' VST3 calls and the progress bar until the
        // last job is done.
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    display.reset();

    if (Interruption::isRequested())
        return reportInterruption();

    for (const auto& failure : failures)
        if (failure)
            return failure->code;

    return ExitCode::success;
}
