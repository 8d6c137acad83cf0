#pragma once

#include "AudioInput.h"
#include "FileIdentity.h"
#include "OutputFolder.h"
#include "PluginHost.h"
#include "PluginSettings.h"
#include "ProgressDisplay.h"
#include "RenderOptions.h"
#include "SafeOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** One output to make, and the input it comes from (the demo signal when demo is set). */
struct RenderJob
{
    juce::File input;
    juce::File output;
    bool demo = false;

    // The file that the check found under the input's name: the render reads that file or
    // nothing.
    std::optional<FileIdentity> inputIdentity = {};
};

/**
    Renders one job: the input through a fresh plug-in instance into a temporary file that
    replaces the output once it is complete. Any number of jobs may render at once on
    different threads; each gets its own instance, made and released on the message thread.
*/
class FileRenderer
{
public:
    /** plugin and settings may be null for a plain copy through the reader and writer. */
    FileRenderer (const RenderOptions& options, const PluginHost* plugin, const PluginSettings* settings,
                  RenderProgress& progress);

    /** Checks the input and the output's format, without writing anything (where the output
        goes is BatchPlan's to check), and notes which file the input is. A regular file is
        opened and its header checked; a pipe, FIFO or device is left unopened, as opening or
        reading it would take what the render needs, and is checked when it is read. Returns
        the input's length in samples, 0 where unknown. Throws a RenderFailure. */
    juce::int64 check (RenderJob& job) const;

    /** Renders the job into the folder, opened before the first job, that holds its output;
        findInput tells the inputs of the run apart at the commit. Throws a RenderFailure,
        with ExitCode::interrupted when asked to stop. */
    void render (const RenderJob& job, const OutputFolder& folder, const SafeOutput::InputFinder& findInput) const;

    /** Samples of silence run through the plug-in before the input, at the given rate. */
    static int getPrerollLength (double sampleRate);

private:
    std::unique_ptr<AudioInput> openInput (const RenderJob& job) const;

    const RenderOptions& options;
    const PluginHost* plugin;
    const PluginSettings* settings;
    RenderProgress& progress;
};
