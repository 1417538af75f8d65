#include "channels/gateway_link.h"

#include "channels/gateway_call.h"

#include <cstdint>
#include <utility>

GatewayReply resultOf(GatewayOutcome outcome) {
    using Kind = GatewayOutcome::Kind;
    GatewayReply result;
    switch (outcome.kind) {
        case Kind::Reply:
            return readGatewayReply(std::move(outcome.lines));
        // A request without a reply reports -1, as a time-out always has; its message says
        // which of these it was.
        case Kind::TimedOut:
            result = {true, -1, "The gateway did not answer in time", {}};
            break;
        case Kind::LinkLost:
            result = {true, -1, "The link to the gateway was lost before it answered", {}};
            break;
        case Kind::WriteRefused:
            result = {true, -1, "The Bluetooth stack refused the write to the gateway: " + outcome.detail, {}};
            break;
        case Kind::TooLong:
            result = {true, -50, {}, {}};  // the code's own message, as ever
            break;
        case Kind::Malformed:
        case Kind::Closed:
            result.code = kGatewayExchangeFailed;
            break;
    }
    return result;
}

GatewayReply readGatewayReply(std::vector<std::string> lines) {
    GatewayReply reply;
    reply.code = kGatewayExchangeFailed;
    reply.lines = std::move(lines);
    // A code beyond 32 bits is no result code: the reply is malformed.
    std::int32_t code = 0;
    if (reply.lines.empty() || !readGatewayInt32(reply.lines.front(), code)) return reply;
    reply.ok = true;
    reply.code = code;
    return reply;
}
