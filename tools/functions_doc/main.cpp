// Writes the generated sections of docs/functions.md (from the tables the functions use) and of
// docs/gateway.md (from the gateway's request table), or checks that the documents still hold
// them. A document is known by its file name.
//
//   orvanta-functions-doc                    every section, with its markers, on standard output
//   orvanta-functions-doc --check FILE...    exit 1 when a section of a FILE differs or is missing
//   orvanta-functions-doc --update FILE...   rewrite the sections of each FILE in place
//
// A section is the text between "<!-- BEGIN GENERATED name -->" and "<!-- END GENERATED name -->";
// everything outside the markers is hand-written and left alone.
#include "call_table.h"
#include "channels/gateway_link.h"
#include "channels/channel_events.h"
#include "functions/tables.h"
#include "entry/registration.h"
#include "host/supp_func.h"

#include <step_definition.h>

#include <phidget22.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace orvanta::tables;

struct Section {
    std::string document;  // the file name of the document that holds it
    std::string name;
    std::string text;  // ends with a newline
};

std::string Code(const std::string& s) { return "`" + s + "`"; }

std::string Classes(const std::vector<int>& classes) {
    if (classes.empty()) return "any";
    std::string out;
    for (std::size_t i = 0; i < classes.size(); ++i) out += (i ? ", " : "") + Code(ClassName(classes[i]));
    return out;
}

std::string WordTable(const std::vector<Word>& words) {
    std::ostringstream o;
    o << "| Word | Channel looked up | Channels that answer | Rule | No channel |\n|---|---|---|---|---|\n";
    for (const auto& w : words) {
        o << "| " << Code(w.word) << " | ";
        if (!w.needsChannel) {
            o << "none | none | " << w.rule << " | — |\n";
            continue;
        }
        o << w.channel << " | " << Classes(w.classes) << " | " << w.rule << " | "
          << (w.noChannel ? std::to_string(w.noChannel) : "—") << " |\n";
    }
    return o.str();
}

std::string List(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += "- " + Code(w) + "\n";
    return out;
}

std::string Functions() {
    std::ostringstream o;
    o << "| Id | Prototype | Arguments the host lets through | Script step |\n|---|---|---|---|\n";
    for (const auto& f : PluginFunctions()) {
        o << "| " << f.id << " | " << Code(f.prototype) << " | " << f.minArgs << " to "
          << (f.maxArgs < 0 ? std::string("any") : std::to_string(f.maxArgs)) << " | ";
        if (*f.stepDefinition)
            o << "\"" << f.stepName << "\" (" << f.id + kScriptStepIdOffset << ")";
        else
            o << "none";
        o << " |\n";
    }
    return o.str();
}

std::string Steps() {
    std::ostringstream o;
    o << "| Script step | Parameters, in the order they are passed |\n|---|---|\n";
    for (const auto& f : PluginFunctions()) {
        if (!*f.stepDefinition) continue;
        o << "| \"" << f.stepName << "\" |";
        const auto params = fmxhost::stepCalcParameters(f.stepDefinition);
        for (std::size_t i = 0; i < params.size(); ++i) o << (i ? "; " : " ") << params[i].label;
        o << " |\n";
    }
    return o.str();
}

// What each event's script receives and which channels raise it, next to the event names the
// registry accepts: an event name without a line here stops the generator, so a new event
// cannot go undocumented. The events a sensor raises for its own quantity come from the
// channels' table.
struct EventDoc {
    std::string parameter;
    std::string raisedBy;  // empty: the classes of the channels' quantity-event table
};
const std::map<std::string, EventDoc> kEvents = {
    {"oninputchange", {"device key ¶ index ¶ state (0 or 1)", "`DigitalInput`"}},
    {"onsensorchange", {"device key ¶ index ¶ the values of the channel's class (see below)",
                        "the sensor classes (see below)"}},
    {"onoutputchange", {"device key ¶ index ¶ the output state after a write", "`DigitalOutput`, after a write"}},
    {"ontag", {"device key ¶ 0 ¶ tag (ten hexadecimal digits) ¶ tag as read", "`RFID`"}},
    {"ontaglost", {"device key ¶ 0 ¶ tag (ten hexadecimal digits) ¶ tag as read", "`RFID`"}},
    {"onmotorposchange", {"device key ¶ index ¶ position (servo: rounded; stepper: truncated)",
                          "`RCServo`, `Stepper`"}},
    {"onbridgedata", {"device key ¶ index ¶ voltage ratio × 1000", "`VoltageRatioInput`"}},
    {"onstepperstop", {"device key ¶ index ¶ position where the stepper stopped", "`Stepper`"}},
    {"onphchange", {"device key ¶ index ¶ pH", ""}},
    {"ontemperaturechange", {"device key ¶ index ¶ temperature (the temperature alone, also on a combined sensor)", ""}},
    {"onilluminancechange", {"device key ¶ index ¶ illuminance", ""}},
    {"ontouchend", {"device key ¶ index ¶ 0", "`CapacitiveTouch`, when a touch ends (local channels only)"}},
    {"onattach", {"device key", "every device"}},
    {"ondetach", {"device key", "every device"}},
};

std::string Events() {
    std::ostringstream o;
    o << "| Event | Raised by | Script parameter |\n|---|---|---|\n";
    for (const auto& name : ScriptEventNames()) {
        const auto e = kEvents.find(name);
        if (e == kEvents.end()) throw std::runtime_error("no script parameter described for event " + name);
        std::string raisedBy = e->second.raisedBy;
        if (raisedBy.empty()) {
            for (const auto& q : channel_events::quantityEvents())
                if (name == q.name) raisedBy += (raisedBy.empty() ? "" : ", ") + Code(ClassName(q.channelClass));
            if (raisedBy.empty()) throw std::runtime_error("no channel class raises event " + name);
            raisedBy += ", beside `onsensorchange`";
        }
        o << "| " << Code(name) << " | " << raisedBy << " | " << e->second.parameter << " |\n";
    }
    return o.str();
}

// Why a function gives each code, in a FileMaker developer's words. A code the tables list
// without a line here stops the generator.
const std::map<int, std::string> kErrorCauses = {
    {-80, "An argument that must be a number is not one: the message is `stoi` for a device, serial number, hub "
          "port or index (`\"abc\"`, `\"\"`), `stod` for a decimal value. Any other failure inside the plug-in "
          "gives -80 too, with its own text as the message."},
    {-50, "Wrong number of arguments, an unknown word, an event name `Phidget_SetScriptEvent` does not know (the "
          "message lists the events), or a value outside what the word takes; the message says which (\"Wrong "
          "parameters count\", \"Parameter not supported\", \"Invalid actionType\", \"Invalid phidgetSN "
          "position\", \"Could not connect to the device\", ...). `Phidget_Read` and `Phidget_Write` also report "
          "the device library's 28 as -50."},
    {-37, "A tag was read or written while the reader's antenna is off (`Phidget_Set( \"antennaOn\" ; 1 ; "
          "device )` turns it on)."},
    {-36, "A tag was read while no tag is on the reader."},
    {-23, "`Phidget_SetScriptEvent` names a script the calling file does not have."},
    {-4, "`Phidget_SetServerEvent` is not provided."},
    {-1, "A gateway did not answer a request within 15 seconds, or the request's link was lost or its write "
         "refused (the message says which). The link closes: `Phidget_Connect` it again."},
    {EPHIDGET_NOENT, "The device is attached, but none of its channels at that index is of a class that "
                     "answers the word (for example `Phidget_Write` `outputState` on a digital input)."},
    {EPHIDGET_TIMEOUT, "A tag write with no tag on the reader (the device library's write times out), or no "
                       "tag seen on the reader again within the write's wait."},
    {EPHIDGET_INTERRUPTED, "A channel behind a gateway: the gateway's reply was empty or had no readable value, "
                           "or its connection is gone. (The text is the device library's; here the exchange "
                           "with the gateway failed.)"},
    {EPHIDGET_IO, "The device library (or a gateway, passing its device's code on) could not talk to the "
                  "device."},
    {EPHIDGET_INVALID, "`Phidget_Set` `screenSize` with a size that is not in the list."},
    {EPHIDGET_UNSUPPORTED, "The channel has no such setting: `ratiometric` on a device that is not an interface "
                           "kit, or a feature the device lacks."},
    {EPHIDGET_INVALIDARG, "The device refuses the value, such as a `gain` that is not a power of two from 1 to "
                          "128."},
    {EPHIDGET_DUPLICATE, "`Phidget_Connect` to a network server that is already added: the plug-in tries again "
                         "for about 10 seconds (101 tries) before it gives up. `Phidget_Disconnect` it first."},
    {EPHIDGET_UNEXPECTED, "The device library failed unexpectedly (`Phidget_Read` and `Phidget_Write` report "
                          "-50 instead); also given without any library call when no channel answers a word "
                          "listed below."},
    {EPHIDGET_CONNREF, "`Phidget_Connect` to a network server: no channel of it arrived within a second (wrong "
                       "address, port or password, or no server there)."},
    {EPHIDGET_NODEV, "Nothing is attached with that serial number (and hub port) and channel index; in the "
                     "any-device form (`-1`), no device has a channel with that index. Checked before the word, "
                     "so even a misspelt word gives 40 here (`Phidget_Set` checks its word first). Also when "
                     "the device is attached but has no channel of a class that answers one of the words listed "
                     "below (`Phidget_Get( \"acceleration\" ; \"12345\" )` on an interface kit)."},
    {EPHIDGET_UNKNOWNVAL, "The channel has not delivered a value yet (a bridge input just after it was "
                          "enabled, a reading the device has not measured)."},
    {EPHIDGET_NOTATTACHED, "No open channel at that index can answer the word (for example `sensorValue` on a "
                           "device without sensors), or the channel went away. The message is the device "
                           "library's: the device itself may well be attached."},
};

// The words whose table gives `code` when no channel answers them, by function: " Words that
// give it when no channel answers them: `Phidget_Read` a, b; ...", or nothing.
std::string WordsGiving(int code) {
    const std::pair<const char*, std::vector<Word> (*)()> functions[] = {
        {"Phidget_Read", ReadWords}, {"Phidget_Write", WriteWords}, {"Phidget_Get", GetWords}, {"Phidget_Set", SetWords}};
    std::string out;
    for (const auto& [function, words] : functions) {
        std::string list;
        for (const auto& w : words())
            if (w.needsChannel && w.noChannel == code) list += (list.empty() ? "" : ", ") + Code(w.word);
        if (!list.empty()) out += (out.empty() ? "" : "; ") + Code(function) + " " + list;
    }
    return out.empty() ? out : " Words that give it when no channel answers them: " + out + ".";
}

std::string Errors() {
    // The system's own codes, then the device library's codes that the word tables report, those
    // the functions raise themselves and those a gateway or the library pass through.
    std::set<int> library = {EPHIDGET_NOENT,      EPHIDGET_TIMEOUT,   EPHIDGET_INTERRUPTED, EPHIDGET_IO,
                             EPHIDGET_INVALID,    EPHIDGET_INVALIDARG, EPHIDGET_DUPLICATE,  EPHIDGET_CONNREF,
                             EPHIDGET_NODEV,      EPHIDGET_NOTATTACHED, EPHIDGET_UNEXPECTED, EPHIDGET_UNSUPPORTED,
                             EPHIDGET_UNKNOWNVAL};
    for (auto* words : {ReadWords, WriteWords, GetWords, SetWords})
        for (const auto& w : words())
            if (w.noChannel > 0) library.insert(w.noChannel);
    std::vector<std::pair<int, std::string>> rows;
    for (const auto& e : ErrorMessages()) rows.emplace_back(e.code, e.message);
    // A gateway's request without a reply: -1, with the time-out's message.
    rows.emplace_back(-1, resultOf({GatewayOutcome::Kind::TimedOut, {}, {}}).message);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int code : library) rows.emplace_back(code, getErrorMessage(static_cast<short>(code)));
    std::ostringstream o;
    o << "| Code | Message | Cause |\n|---|---|---|\n";
    for (const auto& [code, message] : rows) {
        const auto cause = kErrorCauses.find(code);
        if (cause == kErrorCauses.end()) throw std::runtime_error("no cause described for error " + std::to_string(code));
        o << "| " << code << " | " << message << " | " << cause->second << WordsGiving(code) << " |\n";
    }
    return o.str();
}

// The gateway's requests: what a plug-in sends for each accessor of a channel behind a gateway.
const char* FuncName(int func) {
    switch (func) {
    case FUNC_READ: return "FUNC_READ";
    case FUNC_WRITE: return "FUNC_WRITE";
    case FUNC_SET: return "FUNC_SET";
    case FUNC_GET: return "FUNC_GET";
    case FUNC_CONNECT: return "FUNC_CONNECT";
    case FUNC_EVENT: return "FUNC_EVENT";
    default: throw std::runtime_error("no name for FUNC " + std::to_string(func));
    }
}

// Argument lines and reply lines (after line 1, the code) of each call shape.
std::pair<std::string, std::string> ShapeLines(gateway::Shape shape) {
    using gateway::Shape;
    switch (shape) {
    case Shape::GetInt:
    case Shape::GetUInt:
    case Shape::GetInt64: return {"—", "integer"};
    case Shape::GetDouble: return {"—", "real"};
    case Shape::GetLevel: return {"—", "real, the library's level 0..1 (see below)"};
    case Shape::GetAxes: return {"—", "three reals"};
    case Shape::ReadTag: return {"—", "protocol (integer); tag text"};
    case Shape::SetInt:
    case Shape::SetUInt:
    case Shape::SetInt64: return {"integer", "—"};
    case Shape::SetDouble: return {"real", "—"};
    case Shape::WriteText: return {"column; row; text", "—"};
    case Shape::WriteTag: return {"tag text; protocol; lock (0 or 1)", "—"};
    case Shape::SetScreenSize: return {"screen size", "—"};
    case Shape::Initialize: return {"screen size (1: the size set before)", "—"};
    case Shape::PortMode: return {"—", "the port mode word"};
    case Shape::Rename: return {"the new name", "—"};
    case Shape::AttachedList: return {"—", "a `SENDING ATTACHED PHIDGETS` message with a 14-line record per channel"};
    }
    throw std::runtime_error("no lines described for a call shape");
}

std::string GatewayRequests() {
    std::vector<gateway::Call> calls(gateway::callTable().begin(), gateway::callTable().end());
    std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.selector < b.selector; });
    std::ostringstream o;
    o << "| Selector | FUNC | Channel class | Library call on the gateway | Argument lines | Reply lines after the code |\n"
         "|---|---|---|---|---|---|\n";
    for (const auto& c : calls) {
        const auto [args, reply] = ShapeLines(c.shape);
        const char* cls = gateway::libraryClassName(c.channelClass);
        o << "| " << c.selector << " | " << FuncName(c.func) << " (" << c.func << ") | "
          << (cls ? Code(cls) : std::string(c.channelClass == gateway::kAnyChannelClass ? "any" : "none")) << " | "
          << (c.function ? Code(c.function) : std::string("—"));
        if (c.then) o << ", then " << Code(c.then);
        if (c.scale != 1.0) {
            char scale[32];
            std::snprintf(scale, sizeof scale, "%g", c.scale >= 1.0 ? c.scale : 1.0 / c.scale);
            o << (c.scale >= 1.0 ? " (× " : " (÷ ") << scale << " on the wire)";
        }
        o << " | " << args << " | " << reply << " |\n";
    }
    return o.str();
}

std::vector<Section> Sections() {
    const std::string f = "functions.md";
    return {
        {f, "functions", Functions()},
        {f, "steps", Steps()},
        {f, "version-words", List(VersionWords())},
        {f, "read-words", WordTable(ReadWords())},
        {f, "write-words", WordTable(WriteWords())},
        {f, "tag-protocols", List(TagProtocolWords())},
        {f, "get-words", WordTable(GetWords())},
        {f, "set-words", WordTable(SetWords())},
        {f, "port-modes", List(PortModeWords())},
        {f, "screen-sizes", List(ScreenSizeWords())},
        {f, "script-events", Events()},
        {f, "sensor-triggers", List([] {
             std::vector<std::string> names;
             for (int c : SensorTriggerClasses()) names.push_back(ClassName(c));
             return names;
         }())},
        {f, "errors", Errors()},
        {"gateway.md", "gateway-requests", GatewayRequests()},
    };
}

std::string Begin(const std::string& name) { return "<!-- BEGIN GENERATED " + name + " -->\n"; }
std::string End(const std::string& name) { return "<!-- END GENERATED " + name + " -->"; }

// The position of a section's body in `doc`: [first, last), or nothing when its markers are absent.
bool Locate(const std::string& doc, const std::string& name, std::size_t& first, std::size_t& last) {
    const auto b = doc.find(Begin(name));
    if (b == std::string::npos) return false;
    first = b + Begin(name).size();
    last = doc.find(End(name), first);
    return last != std::string::npos;
}

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Checks or rewrites the sections of one document; the number of sections that differ.
int CheckDocument(const std::string& path, const std::vector<Section>& sections, bool update) {
    std::string doc;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + path);
        doc.assign(std::istreambuf_iterator<char>(in), {});
    }
    int differing = 0;
    bool known = false;
    for (const auto& s : sections) {
        if (s.document != FileName(path)) continue;
        known = true;
        std::size_t first = 0, last = 0;
        if (!Locate(doc, s.name, first, last)) {
            std::cerr << path << ": no generated section \"" << s.name << "\"\n";
            ++differing;
            continue;
        }
        if (doc.compare(first, last - first, s.text) == 0) continue;
        if (update) {
            doc.replace(first, last - first, s.text);
            continue;
        }
        std::cerr << path << ": section \"" << s.name << "\" differs from the tables; expected:\n" << s.text;
        ++differing;
    }
    if (!known) throw std::runtime_error(path + " is no document with generated sections");
    if (update) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << doc;
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    if (differing) std::cerr << "run orvanta-functions-doc --update " << path << " after changing a table\n";
    return differing;
}

int Run(int argc, char** argv) {
    const std::vector<Section> sections = Sections();
    if (argc == 1) {
        for (const auto& s : sections) std::cout << Begin(s.name) << s.text << End(s.name) << "\n\n";
        return 0;
    }
    if (argc < 3 || (std::string(argv[1]) != "--check" && std::string(argv[1]) != "--update")) {
        std::cerr << "usage: orvanta-functions-doc [--check FILE... | --update FILE...]\n";
        return 2;
    }
    const bool update = std::string(argv[1]) == "--update";
    int differing = 0;
    for (int i = 2; i < argc; ++i) differing += CheckDocument(argv[i], sections, update);
    return differing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "orvanta-functions-doc: " << e.what() << "\n";
        return 2;
    }
}
