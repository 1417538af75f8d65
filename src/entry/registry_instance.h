// The plug-in's one registry.
#pragma once

class Manager;

namespace orvanta {
// Made on first use: installed as the registry, handed to the channels as their services, and
// started. Programs that drive the core without the entry point (tests, benchmarks) start here too.
Manager& TheRegistry();
}  // namespace orvanta
