// The time a host needs to load the built module: dlopen, ModuleEntry and
// GetPluginFactory, then ModuleExit and dlclose. Each run is a process of its own, so the
// module's static initialisation is counted every time; the file itself comes from the
// page cache after the first run.
//
//     quendrix_load_probe path/to/Quendrix.so

#include <dlfcn.h>

#include <chrono>
#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s path/to/Quendrix.so\n", argv[0]);
        return 2;
    }

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();

    auto* handle = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        std::fprintf (stderr, "dlopen: %s\n", dlerror());
        return 1;
    }

    const auto opened = Clock::now();

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = void* (*) ();
    using ExitFunction = bool (*) ();

    const auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    const auto factory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
    const auto exit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));

    void* pluginFactory = nullptr;

    if (entry == nullptr || factory == nullptr || exit == nullptr || ! entry (handle)
        || (pluginFactory = factory()) == nullptr)
    {
        std::fprintf (stderr, "the module's entry points failed\n");
        return 1;
    }

    const auto ready = Clock::now();

    // The factory comes with a reference that a host releases before ModuleExit: release
    // is the third entry of the table of virtual functions of VST3's FUnknown, called
    // here through the table itself so that no header of the SDK is needed.
    using ReleaseFunction = unsigned (*) (void*);
    const auto* const* virtualTable = *static_cast<void* const* const*> (pluginFactory);
    reinterpret_cast<ReleaseFunction> (const_cast<void*> (virtualTable[2])) (pluginFactory);
    exit();
    dlclose (handle);
    const auto closed = Clock::now();

    const auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };
    std::printf ("dlopen %.2f ms, ModuleEntry + GetPluginFactory %.2f ms, exit + dlclose %.2f ms\n",
                 ms (opened - start), ms (ready - opened), ms (closed - ready));
    return 0;
}
