/*
 * Turns gateway messages, already split into lines, into calls on the Manager, and builds outgoing
 * requests through gatewayMessage. The static tests sort a raw message into reply, event record or
 * channel list, while messageReceived acts on records and lists. It unpacks a list into records
 * and feeds each back to itself, sends attach and detach to their own handlers, and looks other
 * selectors up in a table that gives the event name and value format. A message it cannot parse or
 * does not know is dropped without an error. The class code here keeps no state between messages.
 */
#include "remote/communication_protocol.h"

#include "channels/channel_events.h"
#include "channels/gateway_call.h"
#include "channels/gateway_record.h"
#include "channels/phidget_handlers.h"
#include "host/supp_func.h"
#include "registry/manager.h"

#include <string_view>


namespace {

// The event a value selector raises, with how its value line is read.
enum class ValueForm { Integer, Real, RealTimes1000, TwoTexts };
struct EventRow {
    int selector;
    const char* name;
    ValueForm form;
};
// A value selector without a row here is ignored. Attach and detach need no row, because
// messageReceived handles them before it searches the table.
constexpr EventRow kEvents[] = {
    {SEL_EVENT_INPUT_CHANGED, "oninputchange", ValueForm::Integer},
    {SEL_EVENT_SENSOR_CHANGED, "onsensorchange", ValueForm::Real},
    {SEL_EVENT_OUTPUT_CHANGED, "onoutputchange", ValueForm::Integer},
    {SEL_EVENT_TAG, "ontag", ValueForm::TwoTexts},
    {SEL_EVENT_TAG_LOST, "ontaglost", ValueForm::TwoTexts},
    {SEL_EVENT_MOTOR_POSITION, "onmotorposchange", ValueForm::Integer},
    {SEL_EVENT_BRIDGE_DATA, "onbridgedata", ValueForm::RealTimes1000},
    {SEL_EVENT_STEPPER_STOPPED, "onstepperstop", ValueForm::Integer},
};

// The event's value texts from line 15 on; false when a line it needs is missing or is no
// number.
bool eventValues(const EventRow& row, const std::vector<std::string>& lines, std::vector<std::string>& values) {
    // Values start at index kRecordLines, just past the fixed header, so a TwoTexts event needs
    // kRecordLines + 2 lines and the other forms one fewer. `values` is assigned only on success.
    const std::size_t first = CommunicationProtocol::kRecordLines;
    const std::size_t needed = row.form == ValueForm::TwoTexts ? 2 : 1;
    if (lines.size() < first + needed) return false;
    switch (row.form) {
        case ValueForm::Integer: {
            int v = 0;
            if (!readGatewayInt32(lines[first], v)) return false;
            values = {gatewayInteger(v)};
            return true;
        }
        case ValueForm::Real:
        case ValueForm::RealTimes1000: {
            double v = 0;
            if (!readGatewayReal(lines[first], v)) return false;
            // RealTimes1000 scales before formatting: a received 0.0025 is passed on as 2.5.
            values = {gatewayReal(row.form == ValueForm::Real ? v : v * 1000.0)};
            return true;
        }
        case ValueForm::TwoTexts:
            values = {lines[first], lines[first + 1]};
            return true;
    }
    return false;
}

}  // namespace

CommunicationProtocol& CommunicationProtocol::sharedInstance() {
    static CommunicationProtocol instance;
    return instance;
}

std::string CommunicationProtocol::prepareData(const PhidgetHandlers* channel, int func, int selector,
                                               const std::vector<std::string>& args) const {
    // A null channel is allowed here and reaches gatewayMessage as a null record.
    return gatewayMessage(channel ? &channel->record() : nullptr, func, selector, args);
}

bool CommunicationProtocol::isGatewayRecord(const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    if (lines.front() == kAttachedListMarker) return true;
    int func = 0;
    // The length test must stay first, since it guards the read of index 12.
    return lines.size() >= kRecordLines && readGatewayInt32(lines[12], func) && func == FUNC_EVENT;
}

bool CommunicationProtocol::isReply(const std::string& message) {
    // The marker alone is not enough: an event whose text happens to contain it would otherwise
    // end a waiting request.
    return message.find(kReplyMarker) != std::string::npos && !isGatewayRecord(split(message, "\n"));
}

bool CommunicationProtocol::beginsChannelList(const std::vector<std::string>& lines) {
    // True for the whole marker and for any non-empty beginning of it, so a first line cut short
    // still counts; a first line longer than the marker does not.
    return !lines.empty() && !lines.front().empty() && std::string_view(kAttachedListMarker).starts_with(lines.front());
}

std::vector<std::vector<std::string>> CommunicationProtocol::phidgetStatesFromVector(
    const std::vector<std::string>& lines) const {
    std::vector<std::vector<std::string>> records;
    if (lines.size() == kRecordLines) return records;
    // Starts at 1 to skip the marker line. With 14-line records, 29 lines give records at 1 and
    // 15; an incomplete record at the end is left out.
    for (std::size_t at = 1; at + kRecordLines <= lines.size(); at += kRecordLines)
        records.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at),
                             lines.begin() + static_cast<std::ptrdiff_t>(at + kRecordLines));
    return records;
}

void CommunicationProtocol::messageReceived(const std::string& connectionName,
                                            const std::vector<std::string>& lines) const {
    if (lines.empty()) return;
    if (lines.front() == kAttachedListMarker) {
        // The records belong to the connection that delivered the list: under any other name
        // they would find no open connection and the gateway's channels would be lost.
        for (const auto& record : phidgetStatesFromVector(lines)) messageReceived(connectionName, record);
        return;
    }
    int func = 0;
    int selector = 0;
    if (lines.size() < kRecordLines || !readGatewayInt32(lines[12], func) || func != FUNC_EVENT) return;
    if (!readGatewayInt32(lines[13], selector)) return;

    Manager& manager = *Manager::GetManager();
    if (selector == SEL_EVENT_ATTACHED) {
        manager.AttachHandlerRemote(connectionName, lines);
        return;
    }
    if (selector == SEL_EVENT_DETACHED) {
        manager.DetachHandlerRemote(connectionName, lines);
        return;
    }
    for (const EventRow& row : kEvents) {
        if (row.selector != selector) continue;
        int serial = 0;
        int hubPort = 0;
        int channel = 0;
        if (!readGatewayInt32(lines[0], serial) || !readGatewayInt32(lines[1], hubPort)) return;
        // Tag events always name channel 0; their line 3 is not read.
        if (row.form != ValueForm::TwoTexts && !readGatewayInt32(lines[2], channel)) return;
        std::vector<std::string> values;
        if (!eventValues(row, lines, values)) return;
        // Serial 1234 on hub port 2 gives the key "1234:2".
        const std::string key = gatewayInteger(serial) + ":" + gatewayInteger(hubPort);
        manager.EventHandler(key, row.name, channel, values);
        // A sensor's own quantity also has an event of its name, as on a local channel.
        int channelClass = 0;
        if (row.selector == SEL_EVENT_SENSOR_CHANGED && readGatewayInt32(lines[3], channelClass)) {
            if (const char* named = channel_events::quantityEvent(channelClass))
                manager.EventHandler(key, named, channel, values);
        }
        return;
    }
}
