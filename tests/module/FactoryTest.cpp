#include "QuendrixIds.h"
#include "SharedLibraryApi.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>

using namespace vst3host;

namespace
{
IPluginFactory& factory()
{
    return *Module::shared().factory();
}

std::string hex (const char* bytes)
{
    std::ostringstream out;

    for (size_t i = 0; i < sizeof (TUID); ++i)
        out << std::hex << std::setw (2) << std::setfill ('0') << (int) (unsigned char) bytes[i];

    return out.str();
}

// JUCE 7.0.6 added a third class through which hosts map older plug-in IDs.
#if QUENDRIX_JUCE_VERSION >= 0x70006
constexpr int32 expectedClassCount = 3;
#else
constexpr int32 expectedClassCount = 2;
#endif

struct ClassCase
{
    int32 index;
    const char* category;
    std::uint32_t word1, word2;
    const char* subCategories;
};

const ClassCase classCases[] = {
    { 0, "Audio Module Class", QuendrixIds::classWord1, QuendrixIds::componentWord2, "Fx" },
    { 1, "Component Controller Class", QuendrixIds::classWord1, QuendrixIds::controllerWord2, "Fx" },
#if QUENDRIX_JUCE_VERSION >= 0x70006
    { 2, "Plugin Compatibility Class", QuendrixIds::classWord1, 0xC0DEF00D, "" },
#endif
};

void PrintTo (const ClassCase& c, std::ostream* out)
{
    *out << c.category;
}

class FactoryClassTest : public testing::TestWithParam<ClassCase>
{
};
} // namespace

TEST (Factory, ReportsTheVendorAndUnicodeStrings)
{
    PFactoryInfo info {};
    ASSERT_EQ (kResultOk, factory().getFactoryInfo (&info));

    EXPECT_STREQ ("Ferrowyn", info.vendor);
    EXPECT_STREQ ("https://ferrowyn.com", info.url);
    EXPECT_STREQ ("support@ferrowyn.com", info.email);
    EXPECT_EQ (PFactoryInfo::kUnicode, info.flags);
    EXPECT_EQ (16, info.flags);
    EXPECT_EQ (expectedClassCount, factory().countClasses());
}

TEST_P (FactoryClassTest, DescribesTheClassAlikeInAllThreeInfoForms)
{
    const auto& expected = GetParam();

    // The ID as the SDK lays the four words out in memory on this platform; the last two
    // words read as the manufacturer and plug-in codes on every platform.
    const TUID expectedId = INLINE_UID (expected.word1, expected.word2, QuendrixIds::manufacturerCode,
                                        QuendrixIds::pluginCode);

    PClassInfo info {};
    ASSERT_EQ (kResultOk, factory().getClassInfo (expected.index, &info));
    EXPECT_EQ (hex (expectedId), hex (info.cid));
    EXPECT_EQ (0, std::memcmp (info.cid + 8, "QeltZunk", 8));
    EXPECT_STREQ (expected.category, info.category);
    EXPECT_STREQ ("Quendrix Bitcrusher", info.name);
    EXPECT_EQ (PClassInfo::kManyInstances, info.cardinality);
    EXPECT_EQ (0x7FFFFFFF, info.cardinality);

    FUnknownPtr<IPluginFactory2> factory2 (&factory());
    ASSERT_NE (nullptr, factory2);
    PClassInfo2 info2 {};
    ASSERT_EQ (kResultOk, factory2->getClassInfo2 (expected.index, &info2));
    EXPECT_EQ (hex (expectedId), hex (info2.cid));
    EXPECT_STREQ (expected.category, info2.category);
    EXPECT_STREQ ("Quendrix Bitcrusher", info2.name);
    EXPECT_EQ (PClassInfo::kManyInstances, info2.cardinality);
    EXPECT_EQ (0u, info2.classFlags);
    EXPECT_STREQ (expected.subCategories, info2.subCategories);
    EXPECT_STREQ ("Ferrowyn", info2.vendor);
    EXPECT_STREQ ("1.0.1", info2.version);
    EXPECT_STREQ ("VST 3.7.2", info2.sdkVersion);

    FUnknownPtr<IPluginFactory3> factory3 (&factory());
    ASSERT_NE (nullptr, factory3);
    PClassInfoW infoW {};
    ASSERT_EQ (kResultOk, factory3->getClassInfoUnicode (expected.index, &infoW));
    EXPECT_EQ (hex (expectedId), hex (infoW.cid));
    EXPECT_STREQ (expected.category, infoW.category);
    EXPECT_EQ ("Quendrix Bitcrusher", toAscii (infoW.name));
    EXPECT_EQ (PClassInfo::kManyInstances, infoW.cardinality);
    EXPECT_EQ (0u, infoW.classFlags);
    EXPECT_STREQ (expected.subCategories, infoW.subCategories);
    EXPECT_EQ ("Ferrowyn", toAscii (infoW.vendor));
    EXPECT_EQ ("1.0.1", toAscii (infoW.version));
    EXPECT_EQ ("VST 3.7.2", toAscii (infoW.sdkVersion));
}

INSTANTIATE_TEST_SUITE_P (Classes, FactoryClassTest, testing::ValuesIn (classCases),
                          [] (const auto& info) { return "Index" + std::to_string (info.param.index); });

TEST (Factory, AudioModuleNamesTheControllerClass)
{
    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.component());

    TUID controllerId {};
    ASSERT_EQ (kResultTrue, plugin.component()->getControllerClassId (controllerId));
    EXPECT_EQ (hex (classIdAt (factory(), 1).data()), hex (controllerId));
}

TEST (Factory, CreateInstanceRefusesUnknownClassesAndInterfaces)
{
    const auto componentId = classIdAt (factory(), 0);
    const auto controllerId = classIdAt (factory(), 1);
    const TUID unknownId = INLINE_UID (0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF);

    const struct
    {
        const char* what;
        const char* classId;
        const TUID& interfaceId;
    } cases[] = {
        { "unknown class", unknownId, Vst::IComponent::iid },
        { "audio module as a controller", componentId.data(), Vst::IEditController::iid },
        { "controller as an audio module", controllerId.data(), Vst::IComponent::iid },
    };

    for (const auto& c : cases)
    {
        void* obj = reinterpret_cast<void*> (0x1);
        EXPECT_NE (kResultOk, factory().createInstance (c.classId, c.interfaceId, &obj)) << c.what;
        EXPECT_EQ (nullptr, obj) << c.what;
    }
}

TEST (Factory, RepeatedGetPluginFactoryCallsAreCountedReferences)
{
    auto& module = Module::shared();
    auto again = owned (module.getPluginFactory());
    ASSERT_NE (nullptr, again);

    // JUCE 7.0.5 hands out one shared factory and counts the references; later versions
    // create a factory per call.
#if QUENDRIX_JUCE_VERSION >= 0x70006
    EXPECT_NE (module.factory(), again.get());
#else
    EXPECT_EQ (module.factory(), again.get());
#endif

    EXPECT_EQ (expectedClassCount, again->countClasses());

    // Dropping the second reference must leave the first one working.
    again = nullptr;
    EXPECT_EQ (expectedClassCount, module.factory()->countClasses());
    PluginInstance plugin;
    EXPECT_NE (nullptr, plugin.processor());
}

TEST (Factory, SecondLoadOfTheSameModuleSharesItAndUnloadsCleanly)
{
    // A host that scans and then loads, or two hosts in one process, open the module twice:
    // the loader returns the same library and ModuleEntry/ModuleExit nest.
    auto& module = Module::shared();
#ifdef _WIN32
    void* second = (void*) LoadLibraryA (Module::defaultPath().c_str());
#else
    void* second = dlopen (Module::defaultPath().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    ASSERT_EQ (module.handle(), second);
    ASSERT_TRUE (module.moduleEntry (second));

    {
        auto secondFactory = owned (module.getPluginFactory());
        ASSERT_NE (nullptr, secondFactory);
        PluginInstance plugin;
        EXPECT_NE (nullptr, plugin.processor());
    }

    EXPECT_TRUE (module.moduleExit());
#ifdef _WIN32
    EXPECT_NE (0, FreeLibrary ((HMODULE) second));
#else
    EXPECT_EQ (0, dlclose (second));
#endif

    // The first load is still entered and usable.
    PluginInstance plugin;
    EXPECT_NE (nullptr, plugin.processor());
    EXPECT_EQ (expectedClassCount, module.factory()->countClasses());
}

TEST (ModuleLifecycle, InstancesComeAndGoInAnyOrder)
{
    // Hosts open and close plug-ins at any time, while others run, in any order, and
    // connect the two parts either way.
    const std::vector<size_t> releaseOrders[] = { { 0, 1, 2, 3 }, { 3, 2, 1, 0 }, { 1, 3, 0, 2 } };

    for (const auto& order : releaseOrders)
    {
        std::vector<std::unique_ptr<PluginInstance>> plugins;

        for (int i = 0; i < 4; ++i)
        {
            const auto connection = i % 2 == 0 ? Connection::direct : Connection::proxy;
            plugins.push_back (std::make_unique<PluginInstance> (connection));
            ASSERT_NE (nullptr, plugins.back()->controller());
            EXPECT_EQ (4, plugins.back()->controller()->getParameterCount());

            // One of them is never activated.
            if (i != 1)
            {
                ASSERT_EQ (kResultOk, plugins.back()->startProcessing (44100.0 + 4800.0 * i, 256));
            }
        }

        const Channels input { std::vector<float> (256, 0.5f), std::vector<float> (256, -0.5f) };

        for (const auto index : order)
        {
            EXPECT_TRUE (plugins[index]->shutDown()) << "instance " << index;
            plugins[index].reset();

            for (const auto& plugin : plugins)
            {
                if (plugin == nullptr || ! plugin->isActive())
                    continue;

                Channels output;
                ASSERT_EQ (kResultTrue, plugin->process (input, output));
                EXPECT_NE (PluginInstance::unwrittenMarker, output[1][255]);
            }
        }
    }
}
