#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

/** libsndfile's reason for the last failure of the file (or of the last sf_open, for null)
    as part of one line: some of its texts run over two. */
inline juce::String describeSoundFileError (SNDFILE* file)
{
    // For codes outside its table libsndfile prints a complaint on stdout, which is the
    // list of files written.
    if (sf_error (file) < 0)
        return "libsndfile: error " + juce::String (sf_error (file)) + " in its codec";

    return "libsndfile: "
        + juce::String (sf_strerror (file)).replaceCharacters ("\r\n", "  ").trim().removeCharacters ("\r\n");
}
