#include "backend.h"

#include <cstdlib>
#include <string_view>

namespace ble {
namespace {

enum class Backend { Simulated, BlueZ };

// The one place a backend is chosen: ORVANTA_BLE_BACKEND=sim (the default) or bluez.
Backend selectedBackend() {
    const char* setting = std::getenv("ORVANTA_BLE_BACKEND");
    const std::string_view name = setting ? setting : "sim";
    if (name == "bluez") return Backend::BlueZ;
    if (name != "sim" && !name.empty()) log("ble: unknown backend \"" + std::string(name) + "\", using the simulated radio");
    return Backend::Simulated;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::fromString(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == '-') continue;
        if (hexDigit(c) < 0) return {};
        digits += c;
    }
    // 16, 32 and 128 bits are the only sizes a UUID comes in.
    if (digits.size() != 4 && digits.size() != 8 && digits.size() != 32) return {};
    Bytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return Uuid(std::move(bytes));
}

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
    }
    return detail::createSimCentral(std::move(delegate));
}

}  // namespace ble
