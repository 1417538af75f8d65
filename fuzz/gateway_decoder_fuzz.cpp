// Whatever a gateway sends never crashes the host: arbitrary text is decoded as a received
// message of an open gateway connection (attach and detach records, events, channel lists)
// and as the reply of every form of getter.
#include "channels/channel_base.h"
#include "channels/rfid.h"
#include "entry/registry_instance.h"
#include "host/supp_func.h"
#include "registry/manager.h"
#include "remote/communication_protocol.h"
#include "remote/connection_manager.h"
#include "remote/gateway_connect.h"
#include "sim_fixture.h"

#include <ble/central.h>
#include <ble/sim_control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct World {
    World() {
        ble::setLogSink([](const std::string&) {});  // the transport's log lines are not the subject
        orvanta::set_clock(&clock);
        orvanta::TheRegistry();
        connect();
    }
    void connect() {
        blesim::GatewaySpec gateway;
        gateway.name = "gw";
        blesim::control().addGateway(gateway);
        std::lock_guard one(Manager::connectDisconnect_mutex);
        if (openGateway("gw").code != 0) std::abort();
        for (const char* name : {"onattach", "ondetach", "oninputchange", "onsensorchange", "ontag", "onbridgedata"})
            Manager::GetManager()->AddScriptEventHandler("all", name, FileMakerScript::CFMScript("F.fmp12", name), -1, 0,
                                                         -std::numeric_limits<double>::max());
    }
    simfx::FakeClock clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = split(text, "\n");

    CommunicationProtocol::sharedInstance().messageReceived("gw", lines);
    CommunicationProtocol::sharedInstance().phidgetStatesFromVector(lines);

    const GatewayReply reply = readGatewayReply(lines);
    double reals[10];
    long long position = 0;
    int flag = 0;
    readGatewayValues(reply, reals, 10);
    readGatewayValues(reply, &position, 1);
    readGatewayValues(reply, &flag, 1);
    gatewayGetFailure(reply);
    PhidgetRFID_Protocol protocol{};
    std::string tag;
    readTagReply(reply, &protocol, tag);

    // Keep the registry small: what the messages attached is forgotten now and then.
    Manager& manager = *Manager::GetManager();
    if (manager.GetAllChannels().size() > 64 || manager.ScriptQueueSize() > 256) {
        manager.ResetForTests();
        blesim::control().reset();
        world.connect();
    }
    return 0;
}
