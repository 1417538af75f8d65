// Adding and removing Phidget network servers through the device library; the servers added
// are remembered by the address the solution gave.
#include "host/clock.h"
#include "registry/manager.h"

#include <phidget22.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace {

// The library answers this while a server of that name is still registered, for instance
// while a removal of it is still being finished.
constexpr int kNameStillRegistered = EPHIDGET_DUPLICATE;
constexpr int kFurtherAttempts = 100;
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr int kUnknownAddress = 2;

}  // namespace

int Manager::ConnectToServer(const std::string& serverName, const std::string& address, const std::string& password,
                             int port) {
    auto add = [&] {
        return static_cast<int>(
            PhidgetNet_addServer(serverName.c_str(), address.c_str(), port, password.c_str(), 0));
    };
    int rc = add();
    if (rc == kNameStillRegistered) {
        // Only a first 27 starts the retries; then any failure retries, and after the last
        // attempt its code, whatever it is, is the answer.
        for (int attempt = 0; attempt < kFurtherAttempts && rc != EPHIDGET_OK; ++attempt) {
            orvanta::clock().sleep_for(kRetryPause);
            rc = add();
        }
    }
    if (rc != EPHIDGET_OK) return rc;
    serverNames.emplace(address, serverName);  // an existing entry stays as it was
    return EPHIDGET_OK;
}

int Manager::DisconnectFromServer(const std::string& address) {
    const auto entry = serverNames.find(address);
    if (entry == serverNames.end()) return kUnknownAddress;
    const std::string name = entry->second;

    PhidgetNet_disableServer(name.c_str(), 0);  // removal follows whatever it answers
    const auto start = std::chrono::steady_clock::now();
    const int rc = PhidgetNet_removeServer(name.c_str());
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%" PRId64 "\n", static_cast<std::int64_t>(micros));
    std::fflush(stdout);

    serverNames.erase(entry);
    if (rc != EPHIDGET_OK) SetLastError(rc);
    return rc;
}
