#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <cstdint>

/** What the module is known by: the class ID words and the parameter IDs a host stores in
    its projects and automation. Changing any of them breaks saved sessions. */
namespace QuendrixIds
{
// Class IDs are four 32-bit words; the last two are the manufacturer and plug-in codes.
constexpr std::uint32_t classWord1 = 0xABCDEF01;
constexpr std::uint32_t componentWord2 = 0x9182FAEB;
constexpr std::uint32_t controllerWord2 = 0x1234ABCD;
constexpr std::uint32_t manufacturerCode = 0x51656c74; // 'Qelt'
constexpr std::uint32_t pluginCode = 0x5a756e6b;       // 'Zunk'

// The wrapper derives parameter IDs from the parameters' string IDs (a string hash with
// the top bit cleared); the bypass it adds has the fixed ID 'byps'.
constexpr Steinberg::Vst::ParamID bitDepth = 1885102757;
constexpr Steinberg::Vst::ParamID gain = 1016502861;
constexpr Steinberg::Vst::ParamID mix = 1833911758;
constexpr Steinberg::Vst::ParamID bypass = 0x62797073;

// The wrapper's single program list, named after its 'prst' ID.
constexpr Steinberg::Vst::ProgramListID programList = 0x70727374;
} // namespace QuendrixIds
