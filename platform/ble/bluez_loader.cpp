// A packaged plug-in's BlueZ backend: the companion module Orvanta-bluez.so beside the plug-in
// file, loaded the first time a gateway is used, so that the plug-in itself loads on a server
// without sdbus-c++. The module is never unloaded, and loaded without RTLD_DEEPBIND (the
// sanitizers need both). Without it, the central reports an unsupported radio and says why.
#include "backend.h"
#include "bluez/module_interface.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

namespace ble::detail {
namespace {

using CreateFn = decltype(&orvanta_bluez_create_central);

// The folder of the file this code was loaded from (the plug-in), with a trailing slash.
std::string ownFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Module {
    CreateFn create = nullptr;
    std::string error;
};

const Module& module() {
    static const Module loaded = [] {
        Module m;
        const std::string path = ownFolder() + kBluezModuleFile;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            const char* e = dlerror();
            m.error = "cannot load the BlueZ module " + path + ": " + (e ? e : "unknown error");
            return m;
        }
        m.create = reinterpret_cast<CreateFn>(dlsym(handle, kBluezModuleEntry));
        if (!m.create) m.error = path + " has no " + kBluezModuleEntry;
        return m;
    }();
    return loaded;
}

void logLine(const std::string& line) { log(line); }

// What a central is without its backend: it reports an unsupported radio and does nothing.
class UnavailableCentral : public Central {
public:
    UnavailableCentral(std::weak_ptr<CentralDelegate> delegate, std::string reason) : reason_(std::move(reason)) {
        SerialExecutor::main().post([delegate] {
            if (auto d = delegate.lock()) d->centralDidUpdateState(ManagerState::Unsupported);
        });
    }
    ManagerState state() const override { return ManagerState::Unsupported; }
    std::string unavailableReason() const override { return reason_; }
    void scanForPeripherals(const std::vector<Uuid>&) override {}
    void stopScan() override {}
    void connect(const PeripheralId&) override {}
    void cancelConnection(const PeripheralId&) override {}
    void discoverServices(const PeripheralId&, const std::vector<Uuid>&) override {}
    void discoverCharacteristics(const PeripheralId&, const Service&, const std::vector<Uuid>&) override {}
    void setNotifyValue(const PeripheralId&, const Characteristic&, bool) override {}
    void writeValue(const PeripheralId&, const Characteristic&, const Bytes&, WriteType) override {}

private:
    std::string reason_;
};

}  // namespace

std::unique_ptr<Central> createBluezCentral(std::weak_ptr<CentralDelegate> delegate) {
    const Module& m = module();
    if (!m.create) {
        log("ble: " + m.error);
        return std::make_unique<UnavailableCentral>(std::move(delegate), "the companion module " + std::string(kBluezModuleFile) +
                                                                              " could not be loaded (" + m.error + ")");
    }
    const BluezModuleHost host{mainExecutor(), &logLine};
    return std::unique_ptr<Central>(m.create(&host, &delegate));
}

}  // namespace ble::detail
