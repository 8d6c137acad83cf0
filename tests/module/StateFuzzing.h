#pragma once

#include "StateStreams.h"
#include "Watchdog.h"

#include <random>
#include <string>
#include <vector>

/**
    What the state fuzz runs share: a mutator that knows the layout of the host's state
    stream, the seeds, and the checks every loaded stream must pass. Both the seeded run in
    the module tests and the libFuzzer target use them.
*/
namespace statestream
{
/** The seed streams in a folder, in file-name order. */
std::vector<Bytes> loadCorpus (const std::string& folder);

/** One to four edits of the stream: bytes, bits and ranges anywhere, fragments of XML and
    of damaged names, the blob's length field, the trailer's size field and tree, or a
    splice from another seed. */
Bytes mutateStream (Bytes stream, std::mt19937& random, const std::vector<Bytes>& corpus);

/** The stream as hex, for reports that someone will want to replay. */
std::string toHex (const Bytes& bytes);

/** Loads streams into one long-lived, processing instance and checks what follows from
    each load. */
class StateInvariants
{
public:
    explicit StateInvariants (Module& module);

    /** Loads the stream after a known state and checks: the load returns, every parameter is
        finite and in range, the audio stays finite, the next save is a well-formed stream
        with the canonical trailer, and that save loads into another instance with the same
        values and saves again to the same bytes. Returns what broke, or an empty string. */
    std::string check (const Bytes& stream);

    /** A newly created instance still saves and restores both bypass states exactly. */
    std::string checkFreshBypass();

private:
    Module& module;
    PluginInstance target, checker;
    Watchdog watchdog;
    Bytes startState, sentinelState;
    Channels input;
};
} // namespace statestream
