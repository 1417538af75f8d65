// Fixture for tests of gateway connections: the device simulator and the simulated radio with
// a fake clock, gateways brought into range in a line, connections opened on them, and their
// channels described by the simulator's realistic identities.
#pragma once

#include "registry/manager.h"
#include "remote/connection_manager.h"
#include "sim_fixture.h"

#include <ble/sim_control.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gatewayfx {

using Lines = std::vector<std::string>;

// The 12 header lines that describe a channel in gateway messages.
Lines headerOf(const phidsim::ChannelSpec& channel);
// A whole message from the gateway: header, function 6, selector, value lines.
Lines eventOf(const phidsim::ChannelSpec& channel, int selector, const Lines& values = {});
// What an exchange came to, for comparisons: the reply's lines, or what became of the request
// ("<timed out>", "<link lost>", "<write refused>", "<too long>", "<malformed>", "<closed>").
Lines seen(const GatewayOutcome& outcome);

class GatewayFixture : public simfx::SimFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A gateway comes into range (GATT name `name`).
    void addGateway(const std::string& name, const std::string& localName = "");
    // Opens a connection named `name` as Phidget_Connect does, channel list included (its
    // request is not among requests()); null when the connect failed.
    std::shared_ptr<ConnectionManager> connect(const std::string& name);
    // Gives the gateway a channel; with a connection open its attach record arrives at once.
    void addChannel(const std::string& gateway, const phidsim::ChannelSpec& channel);
    // Lets every callback of the radio and the device simulator run.
    void settle();
    // Requests the gateway received since the last look, line feeds shown as "|".
    Lines requests(const std::string& gateway);
    // The platform log lines written since the last look.
    Lines logLines();
    // The registry's wrappers of that channel behind a gateway.
    Manager::WrapperPtr remoteWrapper(const phidsim::ChannelSpec& channel);

    blesim::Control& radio = blesim::control();

private:
    std::mutex logMutex_;
    Lines log_;
};

}  // namespace gatewayfx
