// The numbers the host knows the plug-in's functions and script steps by.
#pragma once

#include <fmx/fmx.h>

inline constexpr fmx::uint32 kFunctionFlags = 0xFF01;         // server-safe, every calculation dialog
inline constexpr fmx::uint32 kScriptStepFlags = 0x00FF007E;
inline constexpr fmx::int16 kScriptStepIdOffset = 200;        // step id = function id + 200
inline constexpr fmx::int16 kFunctionStringIdOffset = 100;    // string id = function id + 100
inline constexpr fmx::int16 kFirstSdkVersionWithScriptSteps = 57;
