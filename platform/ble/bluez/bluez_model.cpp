/*
 * Picks a Bluetooth adapter and turns BlueZ values into this library's own types and answers. The
 * functions are independent, keep no state and make no bus calls, so each result depends on the
 * arguments alone.
 */
#include "bluez_model.h"

#include <algorithm>

namespace ble::bluez {

std::optional<std::string> chooseAdapter(std::vector<AdapterView> adapters, std::string_view wanted) {
    // Sorting makes the choice independent of the caller's order. The comparison is by text, so
    // "hci10" comes before "hci2".
    std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    if (!wanted.empty()) {
        for (const auto& a : adapters) {
            const auto slash = a.path.rfind('/');
            const std::string_view last = slash == std::string::npos ? a.path : std::string_view(a.path).substr(slash + 1);
            if (a.path == wanted || last == wanted) return a.path;
        }
        return std::nullopt;
    }
    for (const auto& a : adapters)
        if (a.powered) return a.path;
    if (!adapters.empty()) return adapters.front().path;
    return std::nullopt;
}

ManagerState stateOf(const std::optional<AdapterView>& adapter, bool busReachable) {
    if (!busReachable) return ManagerState::Unsupported;
    if (!adapter) return ManagerState::Unsupported;
    return adapter->powered ? ManagerState::PoweredOn : ManagerState::PoweredOff;
}

std::optional<Bytes> manufacturerBytes(const std::map<std::uint16_t, Bytes>& data) {
    if (data.empty()) return std::nullopt;
    const auto& [company, bytes] = *data.begin();
    // Low byte first: company 0x1234 with data AA gives 34 12 AA.
    Bytes out{static_cast<std::uint8_t>(company & 0xff), static_cast<std::uint8_t>(company >> 8)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool isAtOrBelow(std::string_view path, std::string_view parent) {
    if (parent.empty() || path.size() < parent.size() || path.substr(0, parent.size()) != parent) return false;
    // The slash check keeps "/org/bluez/hci10" from counting as below "/org/bluez/hci1".
    return path.size() == parent.size() || path[parent.size()] == '/';
}

}  // namespace ble::bluez
