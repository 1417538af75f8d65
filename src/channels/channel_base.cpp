#include "channels/channel_base.h"

#include "channels/channel_services.h"
#include "host/call_gate.h"
#include "host/supp_func.h"

#include <utility>

void recordConstructionFailure(int code) {
    if (code != EPHIDGET_OK) channelServices().SetLastError(code);
}

GatewayReply gatewayRequest(const PhidgetHandlers& channel, GatewayCall call, const std::vector<std::string>& args) {
    // A line feed inside a text (a display text, a tag) would forge lines of the request,
    // such as a tag's protocol or its lock flag: such a request is refused and nothing sent.
    for (const auto& arg : args) {
        if (arg.find('\n') != std::string::npos) {
            GatewayReply refused;
            refused.ok = true;
            refused.code = kErrWrongParameter;
            return refused;
        }
    }
    return noteResult(channel.gatewayExchange(call, args));
}

GatewayReply noteResult(GatewayOutcome outcome) {
    GatewayReply reply = resultOf(std::move(outcome));
    orvanta::calls().noteFailure(reply.code, reply.message);
    return reply;
}
