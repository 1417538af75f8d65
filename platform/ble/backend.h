// What the pieces of the Bluetooth layer share inside the library: the executor's owning
// handle and the backends behind Central::create.
#pragma once

#include <ble/central.h>

#include <memory>

namespace ble::detail {

// The executor behind SerialExecutor::main(). Holders keep it (and its thread) alive, so a
// radio or central that outlives the static holder can still post.
std::shared_ptr<SerialExecutor> mainExecutor();

// The simulated radio's central (sim/radio.cpp).
std::unique_ptr<Central> createSimCentral(std::weak_ptr<CentralDelegate> delegate);

// A central that reports an unsupported radio, for `reason`, and does nothing (unavailable.cpp).
std::unique_ptr<Central> createUnavailableCentral(std::weak_ptr<CentralDelegate> delegate, std::string reason);

#ifdef ORVANTA_HAVE_BLUEZ
// BlueZ over D-Bus (bluez/bluez_central.cpp).
std::unique_ptr<Central> createBluezCentral(std::weak_ptr<CentralDelegate> delegate);
#endif

}  // namespace ble::detail
