#include "StateFuzzing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace statestream;

namespace
{
long long fromEnvironment (const char* name, long long fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atoll (text) : fallback;
}
} // namespace

// Mutated host streams, seeded from tests/fuzz/corpus, through the loaded module. The run is
// the same on every build; QUENDRIX_STATE_FUZZ_ITERATIONS, QUENDRIX_STATE_FUZZ_SECONDS (which
// wins when set) and QUENDRIX_STATE_FUZZ_SEED make it longer or different.
TEST (StateFuzz, SeededMutationsKeepEveryInvariant)
{
    const auto corpus = loadCorpus (QUENDRIX_STATE_CORPUS_DIR);
    ASSERT_FALSE (corpus.empty());

    const auto iterations = fromEnvironment ("QUENDRIX_STATE_FUZZ_ITERATIONS", 40000);
    const auto seconds = fromEnvironment ("QUENDRIX_STATE_FUZZ_SECONDS", 0);
    const auto seed = fromEnvironment ("QUENDRIX_STATE_FUZZ_SEED", 1301);

    StateInvariants invariants (Module::shared());

    for (size_t i = 0; i < corpus.size(); ++i)
    {
        const auto problem = invariants.check (corpus[i]);
        ASSERT_TRUE (problem.empty()) << "seed " << i << ": " << problem << "\nstream: " << toHex (corpus[i]);
    }

    std::mt19937 random ((std::mt19937::result_type) seed);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds (seconds);
    Bytes previous = corpus.front();
    long long run = 0;

    for (; seconds > 0 ? std::chrono::steady_clock::now() < deadline : run < iterations; ++run)
    {
        // Mostly a fresh mutation of a seed; sometimes a further one of the last stream, to
        // reach streams several edits away.
        const auto& base =
            std::uniform_int_distribution<int> (0, 3) (random) == 0
                ? previous
                : corpus[std::uniform_int_distribution<size_t> (0, corpus.size() - 1) (random)];
        const auto stream = mutateStream (base, random, corpus);
        const auto problem = invariants.check (stream);

        ASSERT_TRUE (problem.empty()) << "mutation " << run << " with seed " << seed << ": " << problem
                                      << "\nstream: " << toHex (stream);

        if (run % 1000 == 999)
        {
            ASSERT_EQ ("", invariants.checkFreshBypass()) << "after mutation " << run;
        }

        previous = stream;
    }

    EXPECT_EQ ("", invariants.checkFreshBypass());

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::cout << run << " mutated streams in " << elapsed << " s, seed " << seed << std::endl;
}
