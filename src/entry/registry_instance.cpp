#include "entry/registry_instance.h"

#include "channels/channel_services.h"
#include "registry/manager.h"

Manager& orvanta::TheRegistry() {
    static Manager registry;
    // Installed before it starts: a library that reports channels from within its open, on
    // this thread, must find the registry already in place.
    static const bool started = [] {
        Manager::Install(&registry);
        setChannelServices(&registry);
        registry.Start();
        return true;
    }();
    (void)started;
    return registry;
}
