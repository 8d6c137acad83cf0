#include "FuzzTarget.h"
#include "StateFuzzing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/**
    libFuzzer over whole host state streams: each input is the stream a host hands to
    IComponent::setState, loaded into the built module through the same checks as the
    module tests' seeded run. A broken check aborts, so libFuzzer keeps the input.
*/
namespace
{
statestream::StateInvariants* invariants = nullptr;
std::vector<statestream::Bytes> seeds;
long long numChecked = 0;
} // namespace

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static vst3host::Module module (vst3host::Module::defaultPath());

    if (! module.error().empty())
    {
        std::fprintf (stderr, "Cannot load %s: %s\n", vst3host::Module::defaultPath().c_str(),
                      module.error().c_str());
        std::abort();
    }

    vst3host::Module::setShared (&module);

    static statestream::StateInvariants checks (module);
    invariants = &checks;
    seeds = statestream::loadCorpus (QUENDRIX_STATE_CORPUS_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const statestream::Bytes stream (data, data + size);
    auto problem = invariants->check (stream);

    // Now and then a newly created instance must still save and restore the bypass.
    if (problem.empty() && ++numChecked % 2000 == 0)
        problem = invariants->checkFreshBypass();

    if (! problem.empty())
        fuzzing::fail (problem);

    return 0;
}

// Half of the mutations are libFuzzer's own, half know the stream's layout.
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::mt19937 random (seed);

    if (random() % 2 == 0 || seeds.empty())
        return LLVMFuzzerMutate (data, size, maxSize);

    auto mutated = statestream::mutateStream (statestream::Bytes (data, data + size), random, seeds);
    mutated.resize (std::min (mutated.size(), maxSize));
    std::copy (mutated.begin(), mutated.end(), data);
    return mutated.size();
}
