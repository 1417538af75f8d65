// A host that does what FileMaker does at quit, and nothing to help: it loads the plug-in
// without loading or pinning the device library first (the plug-in loads it), enables it,
// calculates, shuts it down, unloads it and exits. A plug-in that leaves a thread running
// code of its own, or of a library unloaded with it, crashes or hangs here.
//
// usage: orvanta-unload-host PLUGIN
// Prints each answer, then "unloaded" once the plug-in is unloaded; exit status 0.
#include <plugin_host.h>

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta-unload-host PLUGIN\n");
        return 2;
    }
    try {
        {
            fmxhost::PluginHost host(argv[1]);
            const fmx::int32 answer = host.initialise(62);
            std::printf("initialise %d\n", static_cast<int>(answer));
            for (const char* what : {"phidgetlib", "platform"})
                std::printf("%s\n", host.call("Phidget_Version", {what}).text.c_str());
            std::printf("%s\n", host.call("Phidget_Get", {"lastError"}).text.c_str());
            host.idle(0);
            host.shutdown();
            std::printf("shut down\n");
            std::fflush(stdout);
        }
        std::printf("unloaded\n");
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanta-unload-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
