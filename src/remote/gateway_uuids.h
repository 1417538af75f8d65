// The gateway's GATT service and its one characteristic: the plug-in looks for them and
// orvanta-gateway offers them, so both take them from here.
#pragma once

namespace gateway_uuid {

inline constexpr const char* kService = "00000001-1E3C-FAD4-74E2-97A033F1BFAA";
inline constexpr const char* kCharacteristic = "00000002-1e3c-fad4-74e2-97a033f1bfaa";

}  // namespace gateway_uuid
