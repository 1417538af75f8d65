/*
 * Converts between a channel's description and the text lines the gateway exchanges. Writing and
 * reading share one layout: kHeaderProperties gives the order in which gatewayMessage emits the
 * header, and the fixed indexes in readAttachRecord must follow that same order, so a change to
 * one needs the same change to the other.
 */
#include "channels/gateway_record.h"

#include "channels/gateway_call.h"

namespace {

// The header lines of a channel, in message order (the device class has no line).
constexpr PhidgetProperty kHeaderProperties[kGatewayHeaderLines] = {
    PROP_SERIAL_NUMBER, PROP_HUB_PORT,    PROP_CHANNEL,       PROP_CHANNEL_CLASS,
    PROP_CHANNEL_SUBCLASS, PROP_DEVICE_CLASS_NAME, PROP_DEVICE_NAME, PROP_DEVICE_LABEL,
    PROP_DEVICE_VERSION, PROP_DEVICE_ID, PROP_IS_HUB_PORT_DEVICE, PROP_IS_REMOTE,
};

}  // namespace

std::string gatewayMessage(const chProperties* channel, int func, int selector,
                           const std::vector<std::string>& args) {
    std::string message;
    // Each pass ends its line even without a channel, which keeps the function number at index 12
    // and the selector at index 13.
    for (PhidgetProperty p : kHeaderProperties) {
        if (channel) message += propertyText(*channel, p);
        message += '\n';
    }
    message += gatewayInteger(func);
    message += '\n';
    message += gatewayInteger(selector);
    message += '\n';
    // The feed goes before every argument but the first: "a" and "b" end the message as a, feed,
    // b.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) message += '\n';
        message += args[i];
    }
    return message;
}

std::unique_ptr<chProperties> readAttachRecord(const std::vector<std::string>& lines) {
    // The indexes below reach 11, so this check must come first; further lines are ignored.
    if (lines.size() < kGatewayHeaderLines) return nullptr;
    auto r = std::make_unique<chProperties>();
    // Indexes 5 to 7 are text and are copied later. A failure stops the chain, and the half-filled
    // record is discarded.
    const bool numbers = readGatewayInt32(lines[0], r->serialNumber) && readGatewayInt32(lines[1], r->hubPort) &&
                         readGatewayInt32(lines[2], r->channel) && readGatewayInt32(lines[3], r->channelClass) &&
                         readGatewayInt32(lines[4], r->channelSubclass) && readGatewayInt32(lines[8], r->deviceVersion) &&
                         readGatewayInt32(lines[9], r->deviceID) && readGatewayInt32(lines[10], r->isHubPortDevice) &&
                         readGatewayInt32(lines[11], r->isRemote);
    if (!numbers) return nullptr;
    r->deviceClassName = lines[5];
    r->deviceName = lines[6];
    r->deviceLabel = lines[7];
    return r;
}
