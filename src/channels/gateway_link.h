// A channel's way to the gateway it lives behind: one exchange per request, and what became of
// it. The connection that carries requests implements GatewayLink; a channel holds no more of
// it than this.
#pragma once

#include <string>
#include <vector>

// What became of one request.
struct GatewayOutcome {
    enum class Kind {
        Reply,         // the gateway answered: `lines`
        Malformed,     // what came could not be the whole reply (the link cut it)
        TimedOut,      // no reply in time
        LinkLost,      // the link went (or was closed) before the reply
        WriteRefused,  // the Bluetooth stack refused the write: `detail`
        TooLong,       // longer than the gateway takes: nothing was sent
        Closed,        // no open connection to send it on: nothing was sent
    };
    Kind kind = Kind::Closed;
    std::vector<std::string> lines;
    std::string detail;
};

class GatewayLink {
public:
    virtual ~GatewayLink() = default;
    // Sends `request` and waits for its reply; a link carries one request at a time, so a
    // second caller waits for the first.
    virtual GatewayOutcome exchange(const std::string& request) = 0;
    // Ends the link; a request waiting on it ends at once.
    virtual void disconnect() = 0;
};

// The result code and message a request's outcome reports, and the reply when its first line
// is a code: the one place an outcome becomes a result.
struct GatewayReply {
    bool ok = false;  // a reply came whose line 1 is a number: `code` is that number
    int code = 0;
    std::string message;  // empty: the code's own message
    std::vector<std::string> lines;
};
GatewayReply resultOf(GatewayOutcome outcome);
// Reads the result code from a reply's lines (none, or a line 1 that is no number: malformed).
GatewayReply readGatewayReply(std::vector<std::string> lines);
