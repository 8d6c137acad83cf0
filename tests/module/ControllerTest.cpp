#include "QuendrixIds.h"
#include "Vst3Host.h"

#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

using namespace vst3host;
using Vst::ParameterInfo;

namespace
{
std::string parameterText (Vst::IEditController& controller, Vst::ParamID id, double normalised)
{
    Vst::String128 text {};

    if (controller.getParamStringByValue (id, normalised, text) != kResultOk)
        return "<failed>";

    return toAscii (text);
}

struct ExpectedParameter
{
    Vst::ParamID id;
    const char* title;
    const char* shortTitle;
    int32 flags;
    int32 stepCount;
    double defaultNormalised;
};

// The processor's three parameters in their order, then the bypass that the wrapper adds.
const ExpectedParameter expectedParameters[] = {
    { QuendrixIds::bitDepth, "Bit Depth", "Bit Dept", ParameterInfo::kCanAutomate, 0, 0.0 },
    { QuendrixIds::gain, "Volume", "Volume", ParameterInfo::kCanAutomate, 0, 0.0 },
    { QuendrixIds::mix, "Mix", "Mix", ParameterInfo::kCanAutomate, 0, 1.0 },
    { QuendrixIds::bypass, "Bypass", "Bypass", ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1,
      0.0 },
};

class ControllerConnectionTest : public testing::TestWithParam<Connection>
{
};
} // namespace

namespace vst3host
{
void PrintTo (Connection connection, std::ostream* out)
{
    *out << (connection == Connection::direct ? "direct" : "proxy");
}
} // namespace vst3host

TEST_P (ControllerConnectionTest, SetsUpAndListsTheParameters)
{
    PluginInstance plugin (GetParam());
    const auto& results = plugin.setupResults();
    ASSERT_NE (nullptr, plugin.controller());

    EXPECT_EQ (kResultOk, results.createComponent);
    EXPECT_EQ (kResultTrue, results.initializeComponent);
    EXPECT_EQ (kResultOk, results.createController);
    EXPECT_EQ (kResultTrue, results.initializeController);
    EXPECT_EQ (kResultTrue, results.connectComponent);
    EXPECT_EQ (kResultTrue, results.connectController);
    EXPECT_EQ (kResultOk, results.getState);
    // The wrapper reads the values from the processor it shares with the component and
    // reports the SDK base class's result for the stream, which hosts ignore.
    EXPECT_EQ (kNotImplemented, results.setComponentState);

    auto& controller = *plugin.controller();
    ASSERT_EQ ((int32) std::size (expectedParameters), controller.getParameterCount());

    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.title);

        ParameterInfo info {};
        ASSERT_EQ (kResultOk, controller.getParameterInfo (i, info));
        EXPECT_EQ (expected.id, info.id);
        EXPECT_EQ (expected.title, toAscii (info.title));
        EXPECT_EQ (expected.shortTitle, toAscii (info.shortTitle));
        EXPECT_EQ ("", toAscii (info.units));
        EXPECT_EQ (expected.flags, info.flags);
        EXPECT_EQ (expected.stepCount, info.stepCount);
        EXPECT_EQ (expected.defaultNormalised, info.defaultNormalizedValue);
        EXPECT_EQ (Vst::kRootUnitId, info.unitId);
        EXPECT_EQ (expected.defaultNormalised, controller.getParamNormalized (expected.id));
    }
}

INSTANTIATE_TEST_SUITE_P (Connections, ControllerConnectionTest,
                          testing::Values (Connection::direct, Connection::proxy),
                          [] (const auto& info)
                          { return info.param == Connection::direct ? "Direct" : "Proxy"; });

TEST (Controller, ShowsValuesAsTextWithTwoDecimals)
{
    const struct
    {
        Vst::ParamID id;
        double normalised;
        const char* text;
    } cases[] = {
        { QuendrixIds::bitDepth, 0.0, "0.00" },   { QuendrixIds::bitDepth, 0.5, "50.00" },
        { QuendrixIds::bitDepth, 1.0, "100.00" }, { QuendrixIds::gain, 0.0, "0.00" },
        { QuendrixIds::gain, 0.5, "12.00" },      { QuendrixIds::gain, 1.0, "24.00" },
        { QuendrixIds::gain, 0.123, "2.95" },     { QuendrixIds::mix, 1.0, "100.00" },
        { QuendrixIds::mix, 0.0001, "0.01" },     { QuendrixIds::mix, 0.33333, "33.33" },
        { QuendrixIds::bypass, 0.0, "Off" },      { QuendrixIds::bypass, 1.0, "On" },
    };

    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.controller());

    for (const auto& c : cases)
        EXPECT_EQ (c.text, parameterText (*plugin.controller(), c.id, c.normalised))
            << c.id << " at " << c.normalised;
}

TEST (Controller, ReadsTypedValuesSnappedToTheStepAndClamped)
{
    const struct
    {
        Vst::ParamID id;
        const char* text;
        double normalised;
    } cases[] = {
        { QuendrixIds::gain, "12.345", 12.35 / 24.0 },
        { QuendrixIds::gain, "-3", 0.0 },
        { QuendrixIds::gain, "30", 1.0 },
        { QuendrixIds::bitDepth, "50", 0.5 },
        { QuendrixIds::bitDepth, "33.333", 0.3333 },
        { QuendrixIds::mix, "150", 1.0 },
        { QuendrixIds::bypass, "On", 1.0 },
        { QuendrixIds::bypass, "Off", 0.0 },
    };

    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.controller());

    for (const auto& c : cases)
    {
        Vst::String128 text {};
        fromAscii (c.text, text, 128);
        Vst::ParamValue value = -1.0;
        ASSERT_EQ (kResultOk, plugin.controller()->getParamValueByString (c.id, text, value)) << c.text;
        EXPECT_NEAR (c.normalised, value, 1.0e-6) << c.id << " from " << c.text;
    }
}

TEST (Controller, PlainValuesAreTheNormalisedValues)
{
    // The wrapper does not expose the parameters' own units as plain values: plain and
    // normalised are the same number, so a host's plain display reads 0.5, not 12 dB.
    PluginInstance plugin;
    auto* controller = plugin.controller();
    ASSERT_NE (nullptr, controller);

    for (const auto& parameter : expectedParameters)
    {
        for (const auto normalised : { 0.0, 0.25, 0.5, 1.0 })
        {
            const auto plain = controller->normalizedParamToPlain (parameter.id, normalised);
            EXPECT_EQ (normalised, plain) << parameter.title;
            EXPECT_EQ (normalised, controller->plainParamToNormalized (parameter.id, plain))
                << parameter.title;
        }
    }
}

TEST (Controller, KeepsHostSetValuesWithinRange)
{
    PluginInstance plugin;
    auto* controller = plugin.controller();
    ASSERT_NE (nullptr, controller);

    const struct
    {
        Vst::ParamID id;
        double set, read;
    } cases[] = {
        { QuendrixIds::gain, 0.5, 0.5 },
        { QuendrixIds::mix, 0.25, 0.25 },
        { QuendrixIds::bitDepth, 1.5, 1.0 },
        { QuendrixIds::gain, -0.5, 0.0 },
        { QuendrixIds::bypass, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (kResultOk, controller->setParamNormalized (c.id, c.set)) << c.id;
        EXPECT_EQ (c.read, controller->getParamNormalized (c.id)) << c.id;
    }

    constexpr Vst::ParamID unknownId = 12345;
    EXPECT_NE (kResultOk, controller->setParamNormalized (unknownId, 0.5));
    EXPECT_EQ (0.0, controller->getParamNormalized (unknownId));

    // Values the host sets are not edits to report back to it.
    EXPECT_TRUE (plugin.handler().edits().empty());
}

TEST (Controller, MapsNoMidiControllers)
{
    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.controller());

    // A controller without IMidiMapping maps nothing either.
    FUnknownPtr<Vst::IMidiMapping> mapping (plugin.controller());

    if (mapping == nullptr)
        return;

    for (const Vst::CtrlNumber cc : { Vst::kCtrlModWheel, Vst::kCtrlVolume, Vst::kCtrlSustainOnOff,
                                      Vst::kAfterTouch, Vst::kPitchBend, Vst::kCtrlProgramChange })
    {
        for (const int16 channel : { 0, 15 })
        {
            Vst::ParamID id = Vst::kNoParamId;
            EXPECT_EQ (kResultFalse, mapping->getMidiControllerAssignment (0, channel, cc, id)) << cc;
        }
    }
}

TEST (Controller, ComponentAndControllerDescribeOneRootUnitWithOneProgramList)
{
    PluginInstance plugin;
    ASSERT_NE (nullptr, plugin.controller());

    // Hosts ask the controller for units; some ask the component. Both must agree.
    const std::pair<const char*, FUnknown*> sources[] = { { "controller", plugin.controller() },
                                                           { "component", plugin.component() } };

    for (const auto& [name, object] : sources)
    {
        SCOPED_TRACE (name);
        FUnknownPtr<Vst::IUnitInfo> units (object);
        ASSERT_NE (nullptr, units);

        ASSERT_EQ (1, units->getUnitCount());
        Vst::UnitInfo unit {};
        ASSERT_EQ (kResultTrue, units->getUnitInfo (0, unit));
        EXPECT_EQ (Vst::kRootUnitId, unit.id);
        EXPECT_EQ (Vst::kNoParentUnitId, unit.parentUnitId);
        EXPECT_EQ ("Root Unit", toAscii (unit.name));
        EXPECT_EQ (QuendrixIds::programList, unit.programListId);
        EXPECT_NE (kResultTrue, units->getUnitInfo (1, unit));

        ASSERT_EQ (1, units->getProgramListCount());
        Vst::ProgramListInfo list {};
        ASSERT_EQ (kResultTrue, units->getProgramListInfo (0, list));
        EXPECT_EQ (QuendrixIds::programList, list.id);
        EXPECT_EQ ("Factory Presets", toAscii (list.name));
        EXPECT_EQ (1, list.programCount);

        Vst::String128 programName {};
        fromAscii ("unchanged", programName, 128);
        ASSERT_EQ (kResultTrue, units->getProgramName (QuendrixIds::programList, 0, programName));
        EXPECT_EQ ("", toAscii (programName));
        EXPECT_NE (kResultTrue, units->getProgramName (QuendrixIds::programList, 1, programName));

        Vst::UnitID busUnit = -7;
        EXPECT_EQ (kResultOk, units->getUnitByBus (Vst::kAudio, Vst::kInput, 0, 0, busUnit));
        EXPECT_EQ (Vst::kRootUnitId, busUnit);
    }
}
