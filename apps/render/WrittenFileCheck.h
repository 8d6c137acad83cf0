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
    /** Reads the file open for reading as descriptor, which it closes. Throws a RenderFailure
        with ExitCode::output, naming the target, on any difference. */
    static void verify (int descriptor, const juce::File& target, const SoundFileWriter& writer, int format,
                        int numChannels);
};
