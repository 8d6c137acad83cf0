#pragma once

#include "EditorPixelCheck.h"
#include "HostWindow.h"
#include "X11Session.h"

#include <deque>
#include <functional>

/** One run of the host: loads a VST3 module, creates one instance, and opens, checks and
    closes its editor in a desktop window, driven by a timer on the message thread as a
    host's user interface is.

    Every time the editor opens, the run waits until the X server shows the picture with
    the knobs' dots where the parameters put them, moves the parameters from the host while
    it is open and waits for the dots to follow, then closes it and waits until the server's
    windows are back to what they were. From the second cycle on, the process's file
    descriptors, threads and shared-memory segments must be what they were after the first.
*/
class HostRun : private juce::Timer
{
public:
    struct Options
    {
        juce::File plugin;
        juce::File picture;
        juce::File screenshot;
        int cycles = 0;
        float scale = 1.0f;
        bool verbose = false;
    };

    HostRun (Options options, X11Session& x11, std::function<void (int exitCode)> onFinished);
    ~HostRun() override;

    /** Loads the plug-in and starts the steps; false, with the reason printed, if it cannot. */
    bool start();

private:
    struct Step
    {
        juce::String name;
        std::function<bool()> poll; // true when the step is complete
        int timeoutMs;
    };

    struct Resources
    {
        int windows = 0, fileDescriptors = 0, threads = 0, sharedMemorySegments = 0;
        long residentKiB = 0;

        juce::String describe() const;
    };

    void timerCallback() override;
    void finish (int exitCode);

    void fail (const juce::String& problem);

    /** Opens the editor with the parameters at `opening`, checks it, optionally saves a
        screenshot, moves the parameters to `moved` and checks again, closes it and checks
        that everything it took is given back.
    */
    void addCycle (const juce::String& name, std::array<float, 3> opening, std::array<float, 3> moved,
                   bool saveScreenshot);

    void setParameters (const std::array<float, 3>& values);
    bool editorShows (const std::array<float, 3>& values);
    Resources measure() const;

    Options options;
    X11Session& x11;
    std::function<void (int)> onFinished;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::array<juce::AudioProcessorParameter*, 3> parameters {};
    std::unique_ptr<EditorPixelCheck> pixelCheck;
    std::unique_ptr<HostWindow> window;

    std::deque<Step> steps;
    juce::uint32 stepStarted = 0, lastCapture = 0;
    juce::String lastProblem;
    Resources beforeOpen, afterFirstCycle;
    int cyclesDone = 0;
    bool finished = false;
};
