#include "RenderSession.h"

#include "BatchPlan.h"
#include "Console.h"
#include "FileRenderer.h"
#include "Interruption.h"
#include "PluginHost.h"
#include "PluginSettings.h"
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

    probe.reset();

    if (jobs.empty())
        return ExitCode::success;

    progress.totalFiles = (int) jobs.size();

    std::unique_ptr<ProgressDisplay> display;

    if (! options.quiet && ProgressDisplay::isWanted())
        display = std::make_unique<ProgressDisplay> (progress);

    const auto threads = juce::jlimit (1, (int) jobs.size(),
                                       options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    std::vector<std::optional<RenderFailure>> failures (jobs.size());
    std::atomic<int> remaining { (int) jobs.size() };
    OrderedListing listing (jobs, options.quiet);

    {
        juce::ThreadPool pool (threads);

        for (size_t i = 0; i < jobs.size(); ++i)
        {
            pool.addJob ([&, i]
            {
                auto written = false;

                try
                {
                    renderer.render (jobs[i]);
                    ++progress.filesDone;
                    written = true;
                }
                catch (const RenderFailure& failure)
                {
                    failures[i] = failure;

                    if (failure.code != ExitCode::interrupted)
                        Console::get().printError (failure.message);
                }

                listing.jobFinished (i, written);

                if (--remaining == 0)
                    juce::MessageManager::callAsync ([]
                    {
                        juce::MessageManager::getInstance()->stopDispatchLoop();
                    });
            });
        }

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
