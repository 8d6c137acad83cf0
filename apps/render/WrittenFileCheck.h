#pragma once

#include "SoundFileWriter.h"

/**
    Reads a finished output back whole before it may replace anything: the frames and, for
    the lossless formats, a checksum of every sample must be those the writer wrote. This is
    what catches a last write or a header update that failed without a word.
*/
class WrittenFileCheck
{
public:
    /** Throws a RenderFailure with ExitCode::output, naming the target, on any difference. */
    static void verify (const juce::File& written, const juce::File& target, const SoundFileWriter& writer,
                        int format, int numChannels);
};
