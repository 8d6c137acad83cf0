#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace vst3host;

namespace
{
using Bytes = std::array<unsigned char, 16>;

struct ClassIdCase
{
    int32 index;
    Bytes bytes;
};

// Windows builds lay class IDs out in COM order: the first word and the two halves of the
// second least significant byte first, the manufacturer and plug-in codes as written.
const ClassIdCase classIdCases[] = {
    { 0, { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'Q', 'e', 'l', 't', 'Z', 'u', 'n', 'k' } },
    { 1, { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'Q', 'e', 'l', 't', 'Z', 'u', 'n', 'k' } },
};

class WindowsClassIdTest : public testing::TestWithParam<ClassIdCase>
{
};

Bytes toBytes (const char* cid)
{
    Bytes bytes {};
    std::memcpy (bytes.data(), cid, bytes.size());
    return bytes;
}
} // namespace

TEST_P (WindowsClassIdTest, UsesTheComByteOrderInEveryInfoForm)
{
    const auto& expected = GetParam();
    auto& factory = *Module::shared().factory();

    PClassInfo info {};
    ASSERT_EQ (kResultOk, factory.getClassInfo (expected.index, &info));
    EXPECT_EQ (expected.bytes, toBytes (info.cid));

    FUnknownPtr<IPluginFactory3> factory3 (&factory);
    ASSERT_NE (nullptr, factory3);
    PClassInfoW infoW {};
    ASSERT_EQ (kResultOk, factory3->getClassInfoUnicode (expected.index, &infoW));
    EXPECT_EQ (expected.bytes, toBytes (infoW.cid));
}

INSTANTIATE_TEST_SUITE_P (Classes, WindowsClassIdTest, testing::ValuesIn (classIdCases),
                          [] (const auto& info) { return "Index" + std::to_string (info.param.index); });

TEST (WindowsClassId, TheControllerIdTheComponentReportsHasTheComOrderToo)
{
    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.component());

    TUID controllerId {};
    ASSERT_EQ (kResultTrue, plugin.component()->getControllerClassId (controllerId));
    EXPECT_EQ (classIdCases[1].bytes, toBytes (controllerId));
}
