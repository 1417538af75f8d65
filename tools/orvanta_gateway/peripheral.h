// The gateway as a BlueZ peripheral: an LE advertisement and a GATT application with the
// gateway service, its characteristic (write with response, notify) and the framing mark,
// registered on one adapter through BlueZ's D-Bus API. Messages travel framed (ble/framing.h)
// at the MTU of the latest write; one host at a time is served.
#pragma once

#include "remote/gateway_uuids.h"

#include <ble/framing.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gateway {

inline constexpr const char* kServiceUuid = gateway_uuid::kService;
inline constexpr const char* kCharacteristicUuid = gateway_uuid::kCharacteristic;
// The largest request taken, joined from its pieces (the limit the plug-in keeps too); a
// longer one is refused.
inline constexpr std::size_t kMaxRequest = ble::framing::kMessageLimit;

struct PeripheralOptions {
    std::string name;       // advertised local name
    std::string adapter;    // "hci0" or an object path; empty: the first powered adapter
    bool insecure = false;  // drop the encryption and authentication flags
    std::uint16_t companyId = 0xffff;
    std::vector<std::uint8_t> manufacturerData;
};

// The characteristic's flags: by default BlueZ only lets a bonded, authenticated central
// write it or receive its notifications.
std::vector<std::string> characteristicFlags(bool insecure);

class Peripheral {
public:
    // `onRequest` gets the text of each request, joined from its pieces, on the D-Bus thread;
    // it must not block. Writes from a central other than the one served are refused and
    // that central is disconnected.
    Peripheral(PeripheralOptions options, std::function<void(std::string)> onRequest);
    ~Peripheral();
    // Registers the application and the advertisement; false (with `error`) when BlueZ,
    // the adapter or a registration fails within `limit`.
    bool start(std::chrono::milliseconds limit, std::string& error);
    // Advertises under `name` from now on (the advertisement is registered again); false,
    // with the old name kept, when BlueZ refuses or does not answer within `limit`.
    bool rename(const std::string& name, std::chrono::milliseconds limit);
    // Sends one message, in pieces of the link's MTU - 3 bytes, when a central has
    // notifications on (any thread).
    void notify(std::string text);
    // Stops the D-Bus thread: no request arrives afterwards.
    void stop();
    // How many centrals' devices it holds on to: the host it serves, and those it is turning
    // away until their disconnect is answered (for tests; SIZE_MAX when the thread does not
    // answer).
    std::size_t knownDevices();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gateway
