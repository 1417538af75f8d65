// Process-wide state of the entry point.
#pragma once

#include <fmx/fmx.h>

extern FMX_ExternCallPtr gFMX_ExternCallPtr;
extern bool gPlugInInitialized;
extern bool gPrefsOpen;
