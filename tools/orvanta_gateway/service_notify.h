// Tells systemd how the gateway is doing when it runs as a Type=notify service: a datagram to
// the socket named in NOTIFY_SOCKET (systemd's notify protocol). Without that variable, as on a
// bench, nothing is sent.
#pragma once

#include <string>

namespace gateway {

// Sends `state` (lines such as "READY=1" and "STATUS=..."); false when NOTIFY_SOCKET is unset or
// the datagram could not be sent. Never throws.
bool notifyService(const std::string& state) noexcept;

}  // namespace gateway
