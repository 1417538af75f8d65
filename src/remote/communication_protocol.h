// The gateway's message protocol: builds request messages, and decodes and dispatches the
// messages a gateway sends (channel attach and detach, value events, the attached-channel
// list). Stateless.
#pragma once

#include "channels/gateway_record.h"

#include <string>
#include <vector>

class PhidgetHandlers;

class CommunicationProtocol {
public:
    static CommunicationProtocol& sharedInstance();

    // Twelve header lines (the channel's description, or twelve empty lines without a
    // channel), the function and selector numbers, then the argument lines, separated by
    // line feeds; no line feed after the last argument.
    std::string prepareData(const PhidgetHandlers* channel, int func, int selector,
                            const std::vector<std::string>& args) const;
    // Decodes one received message of connection `connectionName` and dispatches it to the
    // registry's remote attach and detach or to the script events. Replies and anything not
    // understood are ignored.
    void messageReceived(const std::string& connectionName, const std::vector<std::string>& lines) const;
    // Whether a received message is one the gateway sends of its own accord: an
    // attached-channel list (first line the marker) or a record (at least 14 lines whose
    // line 13 is the event function 6: attach, detach, value events). Such a message is
    // never the reply to a request, whatever words it holds.
    static bool isGatewayRecord(const std::vector<std::string>& lines);
    // Whether a received message is the reply to a request: it holds kReplyMarker and is no
    // record of the gateway.
    static bool isReply(const std::string& message);
    // Whether a message cut short by the link began as an attached-channel list (its first
    // line is the marker, or the start of it).
    static bool beginsChannelList(const std::vector<std::string>& lines);
    // The 14-line attach records of an attached-channel list (its first line is the marker).
    std::vector<std::vector<std::string>> phidgetStatesFromVector(const std::vector<std::string>& lines) const;

    // The word a reply holds somewhere.
    static constexpr const char* kReplyMarker = "responding";
    // First line of an attached-channel list.
    static constexpr const char* kAttachedListMarker = "SENDING ATTACHED PHIDGETS";
    static constexpr std::size_t kHeaderLines = kGatewayHeaderLines;
    static constexpr std::size_t kRecordLines = kGatewayRecordLines;

private:
    CommunicationProtocol() = default;
};
