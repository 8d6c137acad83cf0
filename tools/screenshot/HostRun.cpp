/*
 * Opens, checks and closes a plug-in's editor repeatedly, comparing the screen with the expected
 * picture and the process's resources with earlier measurements. start loads what is needed and
 * queues named steps; the timer then polls the front step until it succeeds, fails or runs out of
 * time. Success and failure both end in finish, which hands over the exit code. The steps share
 * state: beforeOpen is taken before an editor opens, afterFirstCycle is the baseline for later
 * cycles, and lastProblem is what a timeout reports.
 */
#include "HostRun.h"

#include <iostream>
#include <unistd.h>

namespace
{
// Normalised values for bit depth, volume and mix, all on the parameters' 0.01 grid.
const std::array<float, 3> valueSets[] = {
    { 0.0f, 0.0f, 1.0f }, // the defaults
    { 1.0f, 0.5f, 0.0f }, { 0.25f, 1.0f, 0.5f }, { 0.5f, 0.25f, 0.75f }, { 0.75f, 0.75f, 0.25f },
};

// In the order of the values in each set and of the knobs in EditorPixelCheck, because the same
// index is used for the three of them.
const char* const parameterNames[] = { "Bit Depth", "Volume", "Mix" };

int countEntries (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
}

// System V shared-memory segments this process created: JUCE's X11 image buffers.
int countOwnSharedMemorySegments()
{
    const auto pid = juce::String ((int) getpid());
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/sysvipc/shm").loadFileAsString());
    int count = 0;

    // Starts at 1 to skip the heading line. If the file cannot be read there are no lines, and the
    // count is 0.
    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray columns;
        columns.addTokens (lines[i], " ", "");
        // The columns are padded with a varying number of spaces, which would otherwise shift the
        // index of the creator's process ID.
        columns.removeEmptyStrings();

        // key shmid perms size cpid lpid ...
        if (columns.size() > 4 && columns[4] == pid)
            ++count;
    }

    return count;
}
} // namespace

juce::String HostRun::Resources::describe() const
{
    return juce::String (windows) + " X windows, " + juce::String (fileDescriptors) + " file descriptors, "
           + juce::String (threads) + " threads, " + juce::String (sharedMemorySegments)
           + " shared-memory segments, " + juce::String (residentKiB / 1024) + " MiB resident";
}

HostRun::HostRun (Options o, X11Session& x, std::function<void (int)> done)
    : options (std::move (o)), x11 (x), onFinished (std::move (done))
{
}

// The timer stops first so that no step runs during the teardown. The window and its editor go
// before the instance, since an editor must not outlive its processor.
HostRun::~HostRun()
{
    stopTimer();
    window.reset();
    instance.reset();
}

// False means that the run never began: the reason is on stderr and onFinished is not called.
// After true, the outcome arrives later through onFinished.
bool HostRun::start()
{
    const auto picture = juce::ImageFileFormat::loadFrom (options.picture);

    if (! picture.isValid())
    {
        std::cerr << "cannot read the picture " << options.picture.getFullPathName() << "\n";
        return false;
    }

    pixelCheck = std::make_unique<EditorPixelCheck> (picture, options.scale);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, options.plugin.getFullPathName());

    if (types.isEmpty())
    {
        std::cerr << "no VST3 plug-in in " << options.plugin.getFullPathName() << "\n";
        return false;
    }

    juce::String error;
    // The first type found in the file is the one hosted. No audio is processed here, so the
    // sample rate and block size only serve to create the instance.
    instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

    if (instance == nullptr)
    {
        std::cerr << "cannot create " << types[0]->name << ": " << error << "\n";
        return false;
    }

    // A missing parameter ends the start here, because later steps use the three pointers without
    // checking them.
    for (size_t k = 0; k < parameters.size(); ++k)
    {
        for (auto* p : instance->getParameters())
            if (p->getName (100) == parameterNames[k])
                parameters[k] = p;

        if (parameters[k] == nullptr)
        {
            std::cerr << "the plug-in has no parameter " << parameterNames[k] << "\n";
            return false;
        }
    }

    // Opening and moved values are the same, so this cycle gets no automation step. Being queued
    // first, it also supplies the resource baseline.
    if (options.screenshot != juce::File())
        addCycle ("screenshot", valueSets[0], valueSets[0], true);

    // Moving to the set two places on guarantees a visible change, as there are five different
    // sets: index 3 opens with set 3 and moves to set 0, since 5 % 5 is 0.
    for (int cycle = 0; cycle < options.cycles; ++cycle)
        addCycle ("cycle " + juce::String (cycle + 1), valueSets[(size_t) cycle % std::size (valueSets)],
                  valueSets[(size_t) (cycle + 2) % std::size (valueSets)], false);

    startTimer (10);
    return true;
}

// The queue is left alone, so the front step still gives its name to the message and a step that
// calls this is not destroyed while it runs. Such a step must return false straight afterwards.
void HostRun::fail (const juce::String& problem)
{
    std::cerr << "FAILED: " << (steps.empty() ? juce::String() : steps.front().name + ": ") << problem
              << "\n";
    finish (1);
}

void HostRun::finish (int exitCode)
{
    // Only the first outcome counts, so onFinished is called once at the most.
    if (finished)
        return;

    finished = true;
    stopTimer();
    window.reset();
    onFinished (exitCode);
}

void HostRun::timerCallback()
{
    // Steps that succeed follow one another within a single tick; the first one that has to wait
    // gives the thread back until the next.
    while (! steps.empty() && ! finished)
    {
        auto& step = steps.front();

        // Zero marks a step that has not been polled yet. Its clock starts here, and the previous
        // step's problem is forgotten.
        if (stepStarted == 0)
        {
            stepStarted = juce::Time::getMillisecondCounter();
            lastProblem.clear();
        }

        if (! step.poll())
        {
            // The time is checked after the poll, so a step gets at least one try. The unsigned
            // difference stays right when the millisecond counter wraps: from 4294967290 to 4 is
            // 10 ms. A step that has already called fail is not reported again.
            if (! finished
                && juce::Time::getMillisecondCounter() - stepStarted > (juce::uint32) step.timeoutMs)
                fail (lastProblem.isEmpty() ? "timed out" : lastProblem);

            return;
        }

        if (options.verbose)
            std::cout << step.name << " (" << (juce::Time::getMillisecondCounter() - stepStarted) << " ms)\n";

        // Must follow the log line, because step refers to the element removed here.
        steps.pop_front();
        stepStarted = 0;
    }

    if (finished)
        return;

    // The counting handler sees the errors of every X connection in the process, the
    // plug-in's own included.
    if (X11Session::getErrorCount() > 0)
    {
        fail (juce::String (X11Session::getErrorCount())
              + " X errors, the last: " + X11Session::getLastError());
        return;
    }

    // A single cycle has only set the baseline and been compared with nothing, so the summary
    // needs at least two.
    if (cyclesDone > 1)
        std::cout << "opened, checked and closed the editor " << cyclesDone
                  << " times; after the first: " << afterFirstCycle.describe() << "\n";

    finish (0);
}

void HostRun::setParameters (const std::array<float, 3>& values)
{
    // As host automation does: the instance hands the values to the plug-in's controller.
    for (size_t k = 0; k < parameters.size(); ++k)
        parameters[k]->setValueNotifyingHost (values[k]);
}

bool HostRun::editorShows (const std::array<float, 3>& values)
{
    // The plug-in paints on this thread too: reading the screen at every tick would starve it.
    const auto now = juce::Time::getMillisecondCounter();

    // Leaves lastProblem as it is, so a timeout that falls between two captures still reports the
    // last difference seen.
    if (now - lastCapture < 40)
        return false;

    lastCapture = now;
    const auto bounds = window->getPhysicalBounds();
    const auto pixels = x11.capture (window->getNativeWindow(), bounds.getWidth(), bounds.getHeight());
    lastProblem = pixelCheck->compare (pixels, values);
    return lastProblem.isEmpty();
}

// Only queues the steps; they run later from the timer, so the lambdas hold copies of the values.
// Their order matters: the measurement before opening and the one after closing must enclose the
// editor's whole life.
void HostRun::addCycle (const juce::String& name, std::array<float, 3> opening, std::array<float, 3> moved,
                        bool saveScreenshot)
{
    steps.push_back ({ name + ": open the editor",
                       [this, opening]
                       {
                           beforeOpen = measure();
                           // Set while no editor is open, so the first check shows whether a new
                           // editor picks up values that are already there.
                           setParameters (opening);

                           std::unique_ptr<juce::AudioProcessorEditor> editor (
                               instance->createEditorIfNeeded());

                           // fail returns nothing, so the comma operator supplies the false that
                           // the step has to return.
                           if (editor == nullptr)
                               return fail ("the plug-in gave no editor"), false;

                           if (editor->isResizable())
                               return fail ("the plug-in lets the host resize its editor"), false;

                           if (options.scale != 1.0f)
                               editor->setScaleFactor (options.scale);

                           window = std::make_unique<HostWindow> (std::move (editor));
                           return true;
                       },
                       0 });

    steps.push_back ({ name + ": the editor shows the picture and the dots",
                       [this, opening]
                       {
                           // In the host's own pixels, which the content scale multiplies.
                           const auto size = window->getEditor().getBounds();

                           // At a scale of 1.5 this asks for 1200 x 750. A wrong size is no
                           // immediate failure: the step looks again until its 5 seconds are over.
                           if (size.getWidth() != juce::roundToInt (800 * options.scale)
                               || size.getHeight() != juce::roundToInt (500 * options.scale))
                           {
                               lastProblem = "the editor is " + juce::String (size.getWidth()) + " x "
                                             + juce::String (size.getHeight());
                               return false;
                           }

                           return editorShows (opening);
                       },
                       5000 });

    if (saveScreenshot)
    {
        steps.push_back (
            { name + ": save it",
              [this]
              {
                  // A fresh capture, taken after the previous step has found the picture and the
                  // dots correct.
                  const auto bounds = window->getPhysicalBounds();
                  const auto image = EditorPixelCheck::toImage (
                      x11.capture (window->getNativeWindow(), bounds.getWidth(), bounds.getHeight()));

                  options.screenshot.getParentDirectory().createDirectory();
                  // FileOutputStream appends to an existing file, so an old screenshot has to go
                  // first.
                  options.screenshot.deleteFile();
                  juce::FileOutputStream out (options.screenshot);

                  if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
                      return fail ("cannot write " + options.screenshot.getFullPathName()), false;

                  std::cout << "saved " << options.screenshot.getFullPathName() << "\n";
                  return true;
              },
              0 });
    }

    if (moved != opening)
    {
        steps.push_back ({ name + ": the dots follow host automation",
                           [this, moved, first = true]() mutable
                           {
                               // Sends the values on the first poll only; later polls just look at
                               // the screen. The flag lives in the queued lambda itself, which is
                               // why that is mutable.
                               if (std::exchange (first, false))
                                   setParameters (moved);

                               return editorShows (moved);
                           },
                           5000 });
    }

    steps.push_back ({ name + ": close the editor",
                       [this]
                       {
                           // Only the editor goes. The instance stays, so the next cycle opens a
                           // new editor on the same plug-in.
                           window.reset();
                           return true;
                       },
                       0 });

    steps.push_back (
        { name + ": everything is given back",
          [this]
          {
              const auto now = measure();

              // Windows are compared with the count just before this editor opened, so even the
              // first cycle must return every one it added.
              if (now.windows != beforeOpen.windows)
              {
                  lastProblem = "windows left: " + now.describe() + " against " + beforeOpen.describe()
                                + " before the editor opened";
                  return false;
              }

              // What the first editor sets up for the life of the process is accepted as the
              // baseline; the other resources are compared only from the second cycle on.
              if (cyclesDone == 0)
              {
                  afterFirstCycle = now;
                  cyclesDone = 1;

                  if (options.verbose)
                      std::cout << "before the first editor: " << beforeOpen.describe()
                                << "\nafter it: " << now.describe() << "\n";

                  return true;
              }

              // Threads and connections may take a moment to go; the step waits for them.
              const auto& first = afterFirstCycle;

              if (now.fileDescriptors != first.fileDescriptors || now.threads != first.threads
                  || now.sharedMemorySegments != first.sharedMemorySegments)
              {
                  lastProblem = "resources grew: " + now.describe() + " against " + first.describe()
                                + " after the first cycle";
                  return false;
              }

              // The decoded picture alone is 6 MB, so a copy kept per editor shows at once.
              if (now.residentKiB - first.residentKiB > 48 * 1024)
                  return fail ("memory grew: " + now.describe() + " against " + first.describe()), false;

              // Reached only when the cycle has passed its comparisons, so the final summary
              // counts completed cycles.
              ++cyclesDone;
              return true;
          },
          3000 });
}

HostRun::Resources HostRun::measure() const
{
    Resources r;
    r.windows = x11.countWindows();
    r.fileDescriptors = countEntries (juce::File ("/proc/self/fd"));
    r.threads = countEntries (juce::File ("/proc/self/task"));
    r.sharedMemorySegments = countOwnSharedMemorySegments();

    juce::StringArray statm;
    statm.addTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
    // The second field of statm is the resident size in pages. With pages of 4096 bytes the factor
    // is 4, so 25000 pages give 100000 KiB.
    r.residentKiB = (long) statm[1].getLargeIntValue() * (long) (sysconf (_SC_PAGESIZE) / 1024);
    return r;
}
