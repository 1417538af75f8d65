// Process-wide state of the entry point.
#pragma once

#include <fmx/fmx.h>

#include <atomic>

// Whether the plug-in is enabled: written by initialise and shutdown, read by idle calls on any
// of the host's threads.
extern std::atomic<bool> gPlugInInitialized;
extern bool gPrefsOpen;
