// The renderer against plain copies of the same file: quendrix-render through the module and
// without it (reading, writing, fsync and the read-back of the output), libsndfile copying
// the file in this process, and sox where it is installed. Each is a program run, timed on
// the wall clock; run them pinned (taskset) to the cores being measured, and in one run, so
// that bench/render_ratios.py compares figures from the same conditions. Each program's
// peak resident memory is the counter rss_MiB. QUENDRIX_RENDER_BENCH_SECONDS sets the inputs'
// length (600), QUENDRIX_RENDER_BENCH_RENDERER another quendrix-render to run.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The inputs' length: 10 minutes, or QUENDRIX_RENDER_BENCH_SECONDS (a quick check). */
double inputSeconds()
{
    const auto* seconds = std::getenv ("QUENDRIX_RENDER_BENCH_SECONDS");
    return seconds != nullptr ? std::atof (seconds) : 600.0;
}

/** A folder of its own for the inputs and outputs, removed at exit. */
class BenchFolder
{
public:
    BenchFolder()
    {
        std::string pattern = "/tmp/quendrix-render-bench-XXXXXX";

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a folder in /tmp");

        path = pattern;
        makeInput ("float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        makeInput ("pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }

    ~BenchFolder()
    {
        for (const auto* name : { "float.wav", "pcm16.wav", "out.wav" })
            std::remove ((path + "/" + name).c_str());

        rmdir (path.c_str());
    }

    std::string file (const char* name) const { return path + "/" + name; }

private:
    /** A stereo 440 Hz sine at half scale, 48 kHz. */
    void makeInput (const char* name, int format) const
    {
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = format;
        auto* out = sf_open (file (name).c_str(), SFM_WRITE, &info);

        if (out == nullptr)
            throw std::runtime_error ("cannot write " + file (name));

        const auto frames = (sf_count_t) (inputSeconds() * info.samplerate);
        std::vector<float> block (2 * 65536);

        for (sf_count_t done = 0; done < frames;)
        {
            const auto count = std::min ((sf_count_t) 65536, frames - done);

            for (sf_count_t i = 0; i < count; ++i)
                block[(size_t) (2 * i)] = block[(size_t) (2 * i + 1)] =
                    0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) (done + i) / info.samplerate);

            sf_writef_float (out, block.data(), count);
            done += count;
        }

        sf_close (out);
    }

    std::string path;
};

const BenchFolder& folder()
{
    static const BenchFolder made;
    return made;
}

std::string moduleBundle()
{
    // The binary sits in Quendrix.vst3/Contents/<machine>-linux/.
    std::string path = QUENDRIX_MODULE_BINARY;

    for (int i = 0; i < 3; ++i)
        path = path.substr (0, path.rfind ('/'));

    return path;
}

/** Runs the program to its end, its output to /dev/null; returns its peak RSS in KiB. */
long runProgram (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        throw std::runtime_error ("cannot run " + arguments[0]);

    int status = 0;
    rusage usage {};
    wait4 (child, &status, 0, &usage);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        throw std::runtime_error (arguments[0] + " failed");

    return usage.ru_maxrss;
}

bool soxIsInstalled()
{
    return std::system ("command -v sox > /dev/null 2>&1") == 0;
}

/** Times the program on the wall clock, the output removed before each run. */
void benchmarkProgram (benchmark::State& state, const std::vector<std::string>& arguments)
{
    long rss = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        std::remove (folder().file ("out.wav").c_str());
        state.ResumeTiming();

        try
        {
            rss = std::max (rss, runProgram (arguments));
        }
        catch (const std::exception& failure)
        {
            state.SkipWithError (failure.what());
            return;
        }
    }

    state.counters["rss_MiB"] = (double) rss / 1024.0;
}

std::vector<std::string> renderer (const char* input, std::vector<std::string> options)
{
    // Another build of the renderer may be measured against the same copies.
    const auto* other = std::getenv ("QUENDRIX_RENDER_BENCH_RENDERER");
    std::vector<std::string> arguments { other != nullptr ? other : QUENDRIX_RENDERER_BINARY, "--quiet" };
    arguments.insert (arguments.end(), options.begin(), options.end());
    arguments.push_back (folder().file (input));
    arguments.push_back (folder().file ("out.wav"));
    return arguments;
}

/** The input copied by libsndfile in this process, in its own sample format, without fsync. */
void copyByLibsndfile (benchmark::State& state, const char* input)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::remove (folder().file ("out.wav").c_str());
        state.ResumeTiming();

        SF_INFO info {};
        auto* in = sf_open (folder().file (input).c_str(), SFM_READ, &info);
        auto* out = sf_open (folder().file ("out.wav").c_str(), SFM_WRITE, &info);
        std::vector<float> floats ((size_t) info.channels * 65536);
        std::vector<short> shorts ((size_t) info.channels * 65536);
        const auto isFloat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;

        for (sf_count_t got = 1; got > 0;)
        {
            got = isFloat ? sf_readf_float (in, floats.data(), 65536) : sf_readf_short (in, shorts.data(), 65536);

            if (got > 0 && (isFloat ? sf_writef_float (out, floats.data(), got)
                                    : sf_writef_short (out, shorts.data(), got)) != got)
            {
                state.SkipWithError ("writing failed");
                break;
            }
        }

        sf_close (in);
        sf_close (out);
    }
}

void configure (benchmark::internal::Benchmark* benchmark)
{
    benchmark->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
}

// The float file as it is; the 16-bit file into a 16-bit output, as a plain copy makes it.
const std::vector<std::string> module { "--plugin", moduleBundle() };
const std::vector<std::string> module16 { "--plugin", moduleBundle(), "--bits", "16" };
const std::vector<std::string> plain { "--no-plugin" };
const std::vector<std::string> plain16 { "--no-plugin", "--bits", "16" };

const auto registered = []
{
    struct Input
    {
        const char* name;
        const char* file;
        const std::vector<std::string>& throughModule;
        const std::vector<std::string>& withoutModule;
    };

    const auto add = [] (const std::string& name, std::function<void (benchmark::State&)> body)
    { configure (benchmark::RegisterBenchmark (name.c_str(), std::move (body))); };

    for (const auto& input : { Input { "float", "float.wav", module, plain },
                               Input { "pcm16", "pcm16.wav", module16, plain16 } })
    {
        const auto prefix = "render/" + std::string (input.name) + "/";
        const auto* file = input.file;
        const auto& throughModule = input.throughModule;
        const auto& withoutModule = input.withoutModule;

        add (prefix + "plugin", [=, &throughModule] (benchmark::State& state)
             { benchmarkProgram (state, renderer (file, throughModule)); });
        add (prefix + "no_plugin", [=, &withoutModule] (benchmark::State& state)
             { benchmarkProgram (state, renderer (file, withoutModule)); });
        add (prefix + "libsndfile_copy", [=] (benchmark::State& state) { copyByLibsndfile (state, file); });

        if (soxIsInstalled())
            add (prefix + "sox_copy", [=] (benchmark::State& state)
                 { benchmarkProgram (state, { "sox", folder().file (file), folder().file ("out.wav") }); });
    }

    return true;
}();
} // namespace

BENCHMARK_MAIN();
