// How a Bluetooth UUID is compared with the gateway characteristic's identifier: its bytes in
// order as lowercase hexadecimal, with "-" after the bytes at positions 3, 5, 7 and 9.
#pragma once

#include <ble/central.h>

#include <string>

// "00000002-1e3c-fad4-74e2-97a033f1bfaa" for a 16-byte UUID, "180a" for a 2-byte one.
std::string representativeString(const ble::Uuid& uuid);
