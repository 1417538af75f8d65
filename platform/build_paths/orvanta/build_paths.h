// Where the build put what a test or a tool must find at run time. Each program is given the
// ones it uses in a source generated for it (orvanta_build_paths in cmake/build_paths.cmake),
// never on its compile line, so that no object names a checkout or a build folder and a
// compiler cache can share objects between them.
#pragma once

namespace orvanta::build {

extern const char kPluginPath[];     // the plug-in of this build
extern const char kSimPath[];        // the device simulator (libphidget22's soname)
extern const char kRealPhidget22[];  // the vendor's library; empty when none was configured
extern const char kSourceDir[];      // the checkout
extern const char kGatewayReplay[];  // orvanta-gateway-replay
extern const char kFakePluginPath[]; // the host side's minimal plug-in

}  // namespace orvanta::build
