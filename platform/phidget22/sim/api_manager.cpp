// The device manager: attach and detach callbacks for every simulated channel.
#include "simulator.h"

#include <phidget22.h>

namespace {
phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }
}  // namespace

PhidgetReturnCode PhidgetManager_create(PhidgetManagerHandle* phidm) { return sim().createManager(phidm); }

PhidgetReturnCode PhidgetManager_delete(PhidgetManagerHandle* phidm) { return sim().deleteManager(phidm); }

PhidgetReturnCode PhidgetManager_open(PhidgetManagerHandle phidm) { return sim().openManager(phidm); }

PhidgetReturnCode PhidgetManager_close(PhidgetManagerHandle phidm) { return sim().closeManager(phidm); }

PhidgetReturnCode PhidgetManager_setOnAttachHandler(PhidgetManagerHandle phidm, PhidgetManager_OnAttachCallback fptr,
                                                    void* ctx) {
    return sim().setManagerHandler(phidm, true, reinterpret_cast<phidsim::AnyFn>(fptr), ctx);
}

PhidgetReturnCode PhidgetManager_setOnDetachHandler(PhidgetManagerHandle phidm, PhidgetManager_OnDetachCallback fptr,
                                                    void* ctx) {
    return sim().setManagerHandler(phidm, false, reinterpret_cast<phidsim::AnyFn>(fptr), ctx);
}
