// Control interface of the simulated radio: tests and the console power it, bring gateway
// peripherals into range, give them Phidget channels, script their replies, send their
// messages, drop their links and read back the requests they received. Nothing in the
// plug-in uses it.
//
// A simulated gateway offers the gateway service "00000001-1E3C-FAD4-74E2-97A033F1BFAA" with
// the characteristic "00000002-1e3c-fad4-74e2-97a033f1bfaa" (write with response, notify)
// and speaks the gateway protocol: every request is recorded; selector 110 (attached
// channels) is answered "0 responding" followed by one "SENDING ATTACHED PHIDGETS" message
// with a 14-line attach record per channel; a selector with scripted reply lines is answered
// with them; a silent selector is never answered; anything else gets "0 responding".
// Messages travel framed or whole, at the gateway's MTU (GatewaySpec). As a system bus does,
// a central may have at most 128 writes awaiting their answer: a write beyond that is
// answered with "org.freedesktop.DBus.Error.LimitsExceeded" and never reaches the gateway.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace blesim {

// How a gateway looks on the air.
struct GatewaySpec {
    std::string name;                          // GATT name
    std::optional<std::string> localName;      // advertised local name
    std::vector<unsigned char> manufacturerData;
    // Service that carries the gateway characteristic (default: the gateway service).
    std::string characteristicService = "00000001-1E3C-FAD4-74E2-97A033F1BFAA";
    // The link's ATT MTU: a notification carries at most MTU - 3 bytes (the rest is cut off,
    // silently, as BlueZ does), a longer write reaches the gateway as a long write's pieces,
    // and a write value is cut to 512 bytes.
    int mtu = 517;
    // A framing gateway offers the framing mark, sends its messages in pieces and joins the
    // pieces of requests (ble/framing.h); without it the gateway takes each write as one
    // request and sends each message whole, in one notification.
    bool framing = true;
};

class Control {
public:
    virtual ~Control() = default;

    // Radio power (on at start). Turning it off drops every link; centrals hear the state.
    virtual void setRadio(bool on) = 0;
    virtual bool radioOn() = 0;

    // A gateway comes into range (false when one of that name already is).
    virtual bool addGateway(const GatewaySpec& gateway) = 0;
    // Gives the gateway a channel, described by its 12 header lines (serial, hub port,
    // channel, class, subclass, device class name, device name, label, version, device id,
    // hub-port flag, remote flag). While a central is connected, its attach record (FUNC_EVENT
    // 134) is sent at once. False for an unknown gateway or a header of another length.
    virtual bool addChannel(const std::string& gateway, const std::vector<std::string>& header) = 0;
    // The header of the gateway's channel with that address and class, if it has one.
    virtual std::optional<std::vector<std::string>> channelHeader(const std::string& gateway, int serial, int hubPort,
                                                                  int channel, int channelClass) = 0;
    // From now on requests with `selector` are answered with exactly these lines, joined by
    // line feeds.
    virtual bool setReply(const std::string& gateway, int selector, const std::vector<std::string>& lines) = 0;
    // From now on requests with `selector` get no answer.
    virtual bool setSilent(const std::string& gateway, int selector) = 0;
    // Sends exactly these lines, joined by line feeds, as one message (false when the
    // gateway is unknown or no central is connected with notifications on).
    virtual bool send(const std::string& gateway, const std::vector<std::string>& lines) = 0;
    // The link is lost (false when not connected).
    virtual bool drop(const std::string& gateway) = 0;
    // While `refuse` holds, the gateway serves another host: each write reaching it is
    // answered with the stack's "not permitted" write error and the gateway then drops the
    // link, which the central sees, as a gateway refusing a second host does.
    virtual bool refuseHost(const std::string& gateway, bool refuse) = 0;
    // The gateway's services are modified (false when not connected).
    virtual bool modifyServices(const std::string& gateway) = 0;
    // The requests received since the last call, each the whole text (joined from its pieces).
    virtual std::vector<std::string> takeRequests(const std::string& gateway) = 0;
    virtual bool connected(const std::string& gateway) = 0;
    // True when a gateway of that name is in range.
    virtual bool hasGateway(const std::string& gateway) = 0;

    // Blocks until every callback caused so far has run on the executor.
    virtual void waitIdle() = 0;
    // Radio on, no gateways.
    virtual void reset() = 0;
};

Control& control();

}  // namespace blesim
