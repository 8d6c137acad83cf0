#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

/** What the fuzz targets share: how they stop at a broken invariant, and their one fixture. */
namespace fuzzing
{
/** Aborts, so that libFuzzer keeps the input that broke the invariant. */
[[noreturn]] inline void fail (const std::string& what)
{
    std::fprintf (stderr, "Broken invariant: %s\n", what.c_str());
    std::abort();
}

/** The one Fixture of the run, made by the first call. */
template <typename Fixture>
Fixture& sharedFixture()
{
    static Fixture instance;
    return instance;
}

/** Makes the Fixture for LLVMFuzzerInitialize to return, so that the set-up is done once,
    before the first input and outside its time limit. */
template <typename Fixture>
int makeFixture()
{
    sharedFixture<Fixture>();
    return 0;
}
} // namespace fuzzing
