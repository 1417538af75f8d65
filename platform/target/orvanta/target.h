// Facts of the platform the plug-in file is built for, fixed at compile time. A build for
// another platform defines them first (or this header grows a branch for it).
#pragma once

// The platform Phidget_Version( "platform" ) names.
#ifndef ORVANTA_TARGET_PLATFORM
#if defined(_WIN32)
#define ORVANTA_TARGET_PLATFORM "Windows"
#elif defined(__APPLE__)
#define ORVANTA_TARGET_PLATFORM "macOS"
#else
#define ORVANTA_TARGET_PLATFORM "Linux"
#endif
#endif
