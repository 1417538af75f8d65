// The plug-in module's one exported symbol. Everything else is hidden and lives in
// orvanta_core.
#include "entry/lifecycle.h"

#include <port/port.h>

extern "C" ORVANTA_ENTRY_POINT void FMExternCallProc(FMX_ExternCallPtr pb) {
    HandleExternCall(pb);  // catches everything itself
}
