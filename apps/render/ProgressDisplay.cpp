#include "ProgressDisplay.h"

#include "Console.h"
#include "SystemConsole.h"

ProgressDisplay::ProgressDisplay (const RenderProgress& progressToShow)
    : progress (progressToShow)
{
    timerCallback();
    startTimerHz (10);
}

ProgressDisplay::~ProgressDisplay()
{
    stopTimer();
    // The last state once more, 100 % when everything was rendered, before the line goes.
    timerCallback();
    Console::get().clearProgress();
}

bool ProgressDisplay::isWanted()
{
    return SystemConsole::isTerminal (SystemConsole::Stream::error);
}

void ProgressDisplay::timerCallback()
{
    const auto total = juce::jmax ((juce::int64) 1, progress.totalSamples);
    const auto fraction = juce::jlimit (0.0, 1.0, (double) progress.samplesDone.load() / (double) total);

    juce::String counts;
    counts << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%";

    if (progress.totalFiles > 1)
        counts << "  " << progress.filesDone.load() << " of " << progress.totalFiles << " files";

    // The bar takes what is left of the line, within reason.
    const auto width = juce::jlimit (10, 50, SystemConsole::getErrorWidth() - counts.length() - 4);
    const auto filled = (int) (fraction * width);

    Console::get().showProgress ("[" + juce::String::repeatedString ("#", filled)
                                 + juce::String::repeatedString ("-", width - filled) + "] " + counts);
}
