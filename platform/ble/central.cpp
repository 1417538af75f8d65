#include "backend.h"

#include <cstdlib>
#include <string_view>

namespace ble {
namespace {

enum class Backend { Simulated, BlueZ, None };

#if defined(ORVANTA_BLE_PACKAGED) && defined(_WIN32)
// The packaged Windows plug-in has no Bluetooth backend yet: gateways are refused at once.
constexpr Backend kDefaultBackend = Backend::None;
constexpr const char* kDefaultName = "no backend";
#elif defined(ORVANTA_BLE_PACKAGED)
// A packaged plug-in reaches real gateways: the simulated radio only when asked for by name.
constexpr Backend kDefaultBackend = Backend::BlueZ;
constexpr const char* kDefaultName = "BlueZ";
#else
constexpr Backend kDefaultBackend = Backend::Simulated;
constexpr const char* kDefaultName = "the simulated radio";
#endif

// The one place a backend is chosen: ORVANTA_BLE_BACKEND=sim or bluez (the default: the
// simulated radio in the console and tests, BlueZ in a packaged plug-in).
Backend selectedBackend() {
    const char* setting = std::getenv("ORVANTA_BLE_BACKEND");
    const std::string_view name = setting ? setting : "";
    if (name == "bluez") return Backend::BlueZ;
    if (name == "sim") return Backend::Simulated;
    if (!name.empty()) log("ble: unknown backend \"" + std::string(name) + "\", using " + kDefaultName);
    return kDefaultBackend;
}

}  // namespace

std::unique_ptr<Central> Central::create(std::weak_ptr<CentralDelegate> delegate) {
    switch (selectedBackend()) {
    case Backend::BlueZ:
#ifdef ORVANTA_HAVE_BLUEZ
        return detail::createBluezCentral(std::move(delegate));
#else
        log("ble: the BlueZ backend is not available in this build, using the simulated radio");
        break;
#endif
    case Backend::Simulated:
        break;
    case Backend::None:
        log("ble: Bluetooth gateways are not available on this platform");
        return detail::createUnavailableCentral(std::move(delegate),
                                                "Bluetooth gateways are not available on this platform");
    }
    return detail::createSimCentral(std::move(delegate));
}

}  // namespace ble
