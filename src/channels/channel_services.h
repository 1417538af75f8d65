// What a channel needs of the registry it lives in: the only way channels reach above their
// floor. The registry implements it and hands itself down when it is made; tests hand down
// one of their own.
#pragma once

#include "channels/gateway_link.h"

#include <memory>
#include <string>
#include <vector>

class PhidgetHandlers;

class ChannelServices {
public:
    virtual ~ChannelServices() = default;
    // The last device error, which setup steps and failed opens record.
    virtual void SetLastError(int code) = 0;
    virtual std::string LastError() const = 0;
    // A channel's change, to be matched against the script events.
    virtual void EventHandler(const std::string& deviceKey, const std::string& eventName, int index,
                              const std::vector<std::string>& values) = 0;
    // The channels of a device (channel -1: every one); `flag` as the registry's own lookup.
    virtual std::vector<std::shared_ptr<PhidgetHandlers>> SearchForConnectedPhidgetFromAll(int serial, int hubPort,
                                                                                         int channel, bool flag) = 0;
    // The open gateway connection of that name, or null.
    virtual std::shared_ptr<GatewayLink> gatewayConnection(const std::string& name) = 0;
};

// The services channels use: a registry's once it is made; before that, and after it let go,
// services that record nothing, find nothing and raise nothing.
ChannelServices& channelServices();
// Hands `services` down (null: back to the ones that do nothing). Not owned.
void setChannelServices(ChannelServices* services);
