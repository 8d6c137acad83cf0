#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
/** Holds the module for the whole run, as a host loads a plug-in once and creates its
    instances from it, and unloads it after the last test: a failing ModuleExit fails the
    run, and a crash while the module shuts down fails every test's process. */
class ModuleEnvironment : public testing::Environment
{
public:
    explicit ModuleEnvironment (std::unique_ptr<vst3host::Module> loaded) : module (std::move (loaded)) {}

    void TearDown() override
    {
        EXPECT_TRUE (module->unload()) << "ModuleExit or dlclose failed";
        module.reset();
    }

private:
    std::unique_ptr<vst3host::Module> module;
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Listing the tests, as CTest does to discover them, needs no module.
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();

    // A module that does not load fails the run outright rather than skipping every test.
    const auto path = vst3host::Module::defaultPath();
    auto module = std::make_unique<vst3host::Module> (path);

    if (! module->error().empty())
    {
        std::cerr << "Cannot load " << path << ": " << module->error() << std::endl;
        return 1;
    }

    vst3host::Module::setShared (module.get());
    testing::AddGlobalTestEnvironment (new ModuleEnvironment (std::move (module)));
    return RUN_ALL_TESTS();
}
