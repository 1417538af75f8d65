// What the BlueZ backend decides without a bus: which adapter serves, how BlueZ's
// properties read as our types, which objects belong to which. Kept apart so tests reach it.
#pragma once

#include <ble/central.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ble::bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kGattServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kGattCharacteristicInterface = "org.bluez.GattCharacteristic1";
// Names the adapter to use ("hci1" or its object path); the first powered one otherwise.
inline constexpr const char* kAdapterSetting = "ORVANTA_BLE_ADAPTER";

struct AdapterView {
    std::string path;
    bool powered = false;
};

// The adapter to serve: the one `wanted` names (by object path or by its last path
// component), else the first powered one in path order, else the first one. Nothing when
// there is no adapter, or when the named one is absent.
std::optional<std::string> chooseAdapter(std::vector<AdapterView> adapters, std::string_view wanted);

// The radio state an adapter (or its absence) shows to a central.
ManagerState stateOf(const std::optional<AdapterView>& adapter, bool busReachable);

// BlueZ's ManufacturerData (company id to bytes) as advertisement bytes: the company id,
// little-endian, then its data (the lowest company id when there are several).
std::optional<Bytes> manufacturerBytes(const std::map<std::uint16_t, Bytes>& data);

// True when `path` is `parent` or an object below it.
bool isAtOrBelow(std::string_view path, std::string_view parent);

}  // namespace ble::bluez
