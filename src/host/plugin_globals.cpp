#include "host/plugin_globals.h"

// Declared by the SDK's headers. Nothing here reads or writes it: every call's own record is
// passed down instead, since the host's threads would overwrite one another's in a global.
FMX_ExternCallPtr gFMX_ExternCallPtr = nullptr;
std::atomic<bool> gPlugInInitialized{false};
bool gPrefsOpen = false;
