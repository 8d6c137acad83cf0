#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

/** libsndfile's reason for the last failure of the file (or of the last sf_open, for null)
    as part of one line: some of its texts run over two, and only printable ASCII is kept
    of what may quote the file. */
inline juce::String describeSoundFileError (SNDFILE* file)
{
    // For codes outside its table libsndfile prints a complaint on stdout, which is the
    // list of files written.
    if (sf_error (file) < 0)
        return "libsndfile: error " + juce::String (sf_error (file)) + " in its codec";

    juce::String reason;

    for (const auto* text = sf_strerror (file); *text != 0; ++text)
        reason +=
            (*text >= ' ' && *text <= '~') ? juce::String::charToString ((juce::juce_wchar) *text) : " ";

    return "libsndfile: " + reason.trim();
}
