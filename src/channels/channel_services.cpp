/*
 * Hands channels the registry installed by setChannelServices, or a stateless fallback object, so
 * callers get a usable reference and need no null check.
 */
#include "channels/channel_services.h"

#include <atomic>

namespace {

class NoServices final : public ChannelServices {
public:
    void SetLastError(int) override {}
    std::string LastError() const override { return "0"; }
    void EventHandler(const std::string&, const std::string&, int, const std::vector<std::string>&) override {}
    std::vector<std::shared_ptr<PhidgetHandlers>> SearchForConnectedPhidgetFromAll(int, int, int, bool) override {
        return {};
    }
    std::shared_ptr<GatewayLink> gatewayConnection(const std::string&) override { return nullptr; }
};

NoServices noServices;
// Read on the device library's threads while the entry point sets it: atomic.
std::atomic<ChannelServices*> installed{nullptr};

}  // namespace

ChannelServices& channelServices() {
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // object fully built. Nothing guards the reference afterwards, so its owner must outlive the
    // readers.
    ChannelServices* services = installed.load(std::memory_order_acquire);
    return services ? *services : noServices;
}

void setChannelServices(ChannelServices* services) { installed.store(services, std::memory_order_release); }
