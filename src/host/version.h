// The plug-in's own version and names, shared by the version function and the texts the
// host asks for at load time.
#pragma once

#include <orvanta/target.h>

namespace orvanta::version {

inline constexpr const char* kProductName = "Orvanta";
inline constexpr const char* kVersionText = "3.1.5";
inline constexpr int kMajor = 3;
inline constexpr int kMinor = 1;
inline constexpr int kPatch = 5;
inline constexpr int kBuild = 1;
inline constexpr const char* kPlatform = ORVANTA_TARGET_PLATFORM;

}  // namespace orvanta::version
