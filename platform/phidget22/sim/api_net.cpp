// Network servers: a server declared through the control interface brings its channels in
// as remote channels.
#include "simulator.h"

#include <phidget22.h>

namespace {
phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }
}  // namespace

PhidgetReturnCode PhidgetNet_addServer(const char* serverName, const char* address, int port, const char* password,
                                       int flags) {
    return sim().addServer(serverName, address, port, password, flags);
}

PhidgetReturnCode PhidgetNet_removeServer(const char* serverName) { return sim().removeServer(serverName); }

PhidgetReturnCode PhidgetNet_disableServer(const char* serverName, int flags) {
    return sim().disableServer(serverName, flags);
}
