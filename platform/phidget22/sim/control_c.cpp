// The control interface as plain C functions, for callers that cannot use C++ (the vendor's
// Python binding driven through ctypes in the tests). Classes by name ("DigitalInput"),
// values as text; false / 0 answers where Control answers false.
#include "simulator.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

phidsim::Control& control() { return phidsim::Simulator::instance(); }

int classOf(const char* name) { return name ? control().classFromName(name) : -1; }

// "a,b,c" (or "") as a list; texts containing commas are not needed by the callers.
std::vector<std::string> splitValues(const char* values) {
    std::vector<std::string> out;
    if (!values || !*values) return out;
    std::stringstream in(values);
    for (std::string item; std::getline(in, item, ',');) out.push_back(item);
    return out;
}

}  // namespace

extern "C" {

// Attaches the class's default device at that address; `deviceID` > 0 overrides the device
// ID, and `label` (may be NULL) the device label.
int phidsim_attach(const char* cls, int serial, int hubPort, int channel, int deviceID, const char* label) {
    const int c = classOf(cls);
    if (c < 0) return 0;
    phidsim::ChannelSpec channelSpec = control().defaults(serial, hubPort, channel, c);
    if (deviceID > 0) channelSpec.deviceID = deviceID;
    if (label) channelSpec.deviceLabel = label;
    return control().attach(channelSpec) ? 1 : 0;
}

int phidsim_detach(const char* cls, int serial, int hubPort, int channel) {
    const int c = classOf(cls);
    return c >= 0 && control().detach(serial, hubPort, channel, c) ? 1 : 0;
}

// Fires `event` ("" or NULL: the class's first) with comma-separated values.
int phidsim_change(const char* cls, int serial, int hubPort, int channel, const char* event, const char* values) {
    const int c = classOf(cls);
    if (c < 0) return 0;
    return control().change(serial, hubPort, channel, c, event ? event : "", splitValues(values)) ? 1 : 0;
}

int phidsim_set(const char* cls, int serial, int hubPort, int channel, const char* property, const char* value) {
    const int c = classOf(cls);
    return c >= 0 && property && value && control().set(serial, hubPort, channel, c, property, value) ? 1 : 0;
}

// Copies the value into `out` (always terminated); the value's length, -1 when the class is
// unknown.
int phidsim_get(const char* cls, int serial, int hubPort, int channel, const char* property, char* out,
                int outLen) {
    const int c = classOf(cls);
    if (c < 0 || !property) return -1;
    const std::string value = control().get(serial, hubPort, channel, c, property);
    if (out && outLen > 0) {
        const std::size_t n = std::min(value.size(), static_cast<std::size_t>(outLen - 1));
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(value.size());
}

int phidsim_fail(const char* cls, int serial, int hubPort, int channel, const char* function, int code) {
    const int c = classOf(cls);
    return c >= 0 && function && control().fail(serial, hubPort, channel, c, function, code) ? 1 : 0;
}

void phidsim_wait_idle(void) { control().waitIdle(); }

void phidsim_reset(void) { control().reset(); }

int phidsim_live_handles(void) { return control().liveHandles(); }

}  // extern "C"
