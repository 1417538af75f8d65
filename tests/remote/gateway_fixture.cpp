/*
 * Puts a simulated radio and the device simulator into a known state around each test and builds
 * the messages a gateway exchanges. Channel descriptions become header lines, which serve both to
 * give a gateway its channels and to form events. Work runs on several queues, so the helpers that
 * change the radio settle them before returning. Requests and log lines are handed out once and
 * then forgotten.
 */
#include "gateway_fixture.h"

#include "remote/gateway_connect.h"

#include <ble/central.h>

#include <algorithm>

namespace gatewayfx {

Lines headerOf(const phidsim::ChannelSpec& c) {
    return {std::to_string(c.serialNumber), std::to_string(c.hubPort),  std::to_string(c.channel),
            std::to_string(c.channelClass), std::to_string(c.channelSubclass), c.deviceClassName,
            c.deviceName,                   c.deviceLabel,                std::to_string(c.deviceVersion),
            std::to_string(c.deviceID),     std::to_string(c.isHubPortDevice), std::to_string(c.isRemote)};
}

// For example, a change to state 1 gives 15 lines: 12 of header, the function, the selector and
// "1".
Lines eventOf(const phidsim::ChannelSpec& channel, int selector, const Lines& values) {
    Lines lines = headerOf(channel);
    lines.push_back("6");
    lines.push_back(std::to_string(selector));
    lines.insert(lines.end(), values.begin(), values.end());
    return lines;
}

Lines seen(const GatewayOutcome& outcome) {
    using Kind = GatewayOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Reply: return outcome.lines;
        case Kind::Malformed: return {"<malformed>"};
        case Kind::TimedOut: return {"<timed out>"};
        case Kind::LinkLost: return {"<link lost>"};
        case Kind::WriteRefused: return {"<write refused>"};
        case Kind::TooLong: return {"<too long>"};
        case Kind::Closed: return {"<closed>"};
    }
    return {};
}

void GatewayFixture::SetUp() {
    SimFixture::SetUp();
    radio.reset();
    settle();
    // Installed after the reset has settled, so lines about the previous state stay out of the
    // log. The lock is needed because lines can be written on the Bluetooth queue.
    ble::setLogSink([this](const std::string& line) {
        std::lock_guard lock(logMutex_);
        log_.push_back(line);
    });
}

void GatewayFixture::TearDown() {
    Manager::GetManager()->ResetForTests();
    radio.reset();
    settle();
    // The sink holds a pointer to this fixture, so it is removed before the fixture goes away, but
    // after the last callbacks have run.
    ble::setLogSink(nullptr);
    SimFixture::TearDown();
}

void GatewayFixture::addGateway(const std::string& name, const std::string& localName) {
    blesim::GatewaySpec gateway;
    gateway.name = name;
    if (!localName.empty()) gateway.localName = localName;
    ASSERT_TRUE(radio.addGateway(gateway));
    settle();
}

std::shared_ptr<ConnectionManager> GatewayFixture::connect(const std::string& name) {
    GatewayOpened opened;
    {
        // The lock covers the opening alone and is released before settling, so callbacks that run
        // then do not meet it held.
        std::lock_guard one(Manager::connectDisconnect_mutex);
        opened = openGateway(name);
    }
    settle();
    if (opened.connection) radio.takeRequests(name);
    return opened.connection;
}

void GatewayFixture::addChannel(const std::string& gateway, const phidsim::ChannelSpec& channel) {
    ASSERT_TRUE(radio.addChannel(gateway, headerOf(channel)));
    settle();
}

void GatewayFixture::settle() {
    // Work on one queue can post to another, so the round repeats until the main queue is found
    // idle after both waits.
    do {
        radio.waitIdle();
        sim->waitIdle();
    } while (!ble::SerialExecutor::main().idle());
}

Lines GatewayFixture::requests(const std::string& gateway) {
    Lines out;
    for (std::string r : radio.takeRequests(gateway)) {
        std::replace(r.begin(), r.end(), '\n', '|');
        out.push_back(r);
    }
    return out;
}

Lines GatewayFixture::logLines() {
    std::lock_guard lock(logMutex_);
    Lines out;
    out.swap(log_);
    return out;
}

Manager::WrapperPtr GatewayFixture::remoteWrapper(const phidsim::ChannelSpec& c) {
    // A device attached directly can have the same identity, so the connection type decides; the
    // first match is returned.
    for (const auto& w : Manager::GetManager()->FindAllowedDevice(c.serialNumber, c.hubPort, c.channel, c.channelClass))
        if (w->connectionType == CONNECTION_BLUETOOTH) return w;
    return nullptr;
}

}  // namespace gatewayfx
