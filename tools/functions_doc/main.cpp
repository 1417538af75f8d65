// Writes the generated sections of docs/functions.md from the tables the functions use, or checks
// that the document still holds them.
//
//   orvanta-functions-doc                  every section, with its markers, on standard output
//   orvanta-functions-doc --check FILE     exit 1 when a section of FILE differs or is missing
//   orvanta-functions-doc --update FILE    rewrite the sections of FILE in place
//
// A section is the text between "<!-- BEGIN GENERATED name -->" and "<!-- END GENERATED name -->";
// everything outside the markers is hand-written and left alone.
#include "functions/tables.h"
#include "host/registration.h"
#include "host/supp_func.h"

#include <step_definition.h>

#include <phidget22.h>

#include <algorithm>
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

// What each event's script receives, next to the event names the registry accepts: an event
// name without a line here stops the generator, so a new event cannot go undocumented.
const std::map<std::string, std::string> kEventParameters = {
    {"oninputchange", "device key ¶ index ¶ state (0 or 1)"},
    {"onsensorchange", "device key ¶ index ¶ the values of the channel's class (see below)"},
    {"onoutputchange", "device key ¶ index ¶ the output state after a write"},
    {"ontag", "device key ¶ 0 ¶ tag (ten hexadecimal digits) ¶ tag as read"},
    {"ontaglost", "device key ¶ 0 ¶ tag (ten hexadecimal digits) ¶ tag as read"},
    {"onmotorposchange", "device key ¶ index ¶ position (servo: rounded; stepper: truncated)"},
    {"onbridgedata", "device key ¶ index ¶ voltage ratio × 1000"},
    {"onstepperstop", "device key ¶ index ¶ position where the stepper stopped"},
    {"onphchange", "device key ¶ index ¶ pH"},
    {"ontemperaturechange", "device key ¶ index ¶ temperature"},
    {"onilluminancechange", "device key ¶ index ¶ illuminance"},
    {"onattach", "device key"},
    {"ondetach", "device key"},
};

std::string Events() {
    std::ostringstream o;
    o << "| Event | Script parameter |\n|---|---|\n";
    for (const auto& name : ScriptEventNames()) {
        const auto p = kEventParameters.find(name);
        if (p == kEventParameters.end()) throw std::runtime_error("no script parameter described for event " + name);
        o << "| " << Code(name) << " | " << p->second << " |\n";
    }
    return o.str();
}

std::string Errors() {
    // The system's own codes, then the device library's codes that the word tables report
    // and those the functions raise themselves.
    std::set<int> library = {EPHIDGET_NOENT,     EPHIDGET_INVALID,       EPHIDGET_INVALIDARG, EPHIDGET_CONNREF,
                             EPHIDGET_NODEV,     EPHIDGET_NOTATTACHED,   EPHIDGET_UNEXPECTED, EPHIDGET_UNSUPPORTED,
                             EPHIDGET_UNKNOWNVAL};
    for (auto* words : {ReadWords, WriteWords, GetWords, SetWords})
        for (const auto& w : words())
            if (w.noChannel > 0) library.insert(w.noChannel);
    std::ostringstream o;
    o << "| Code | Message |\n|---|---|\n";
    for (const auto& e : ErrorMessages()) o << "| " << e.code << " | " << e.message << " |\n";
    for (int code : library) o << "| " << code << " | " << getErrorMessage(static_cast<short>(code)) << " |\n";
    return o.str();
}

std::vector<Section> Sections() {
    return {
        {"functions", Functions()},
        {"steps", Steps()},
        {"version-words", List(VersionWords())},
        {"read-words", WordTable(ReadWords())},
        {"write-words", WordTable(WriteWords())},
        {"tag-protocols", List(TagProtocolWords())},
        {"get-words", WordTable(GetWords())},
        {"set-words", WordTable(SetWords())},
        {"port-modes", List(PortModeWords())},
        {"screen-sizes", List(ScreenSizeWords())},
        {"script-events", Events()},
        {"sensor-triggers", List([] {
             std::vector<std::string> names;
             for (int c : SensorTriggerClasses()) names.push_back(ClassName(c));
             return names;
         }())},
        {"errors", Errors()},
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

int Run(int argc, char** argv) {
    const std::vector<Section> sections = Sections();
    if (argc == 1) {
        for (const auto& s : sections) std::cout << Begin(s.name) << s.text << End(s.name) << "\n\n";
        return 0;
    }
    if (argc != 3 || (std::string(argv[1]) != "--check" && std::string(argv[1]) != "--update")) {
        std::cerr << "usage: orvanta-functions-doc [--check FILE | --update FILE]\n";
        return 2;
    }
    const bool update = std::string(argv[1]) == "--update";
    std::string doc;
    {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 2;
        }
        doc.assign(std::istreambuf_iterator<char>(in), {});
    }
    int differing = 0;
    for (const auto& s : sections) {
        std::size_t first = 0, last = 0;
        if (!Locate(doc, s.name, first, last)) {
            std::cerr << argv[2] << ": no generated section \"" << s.name << "\"\n";
            ++differing;
            continue;
        }
        if (doc.compare(first, last - first, s.text) == 0) continue;
        if (update) {
            doc.replace(first, last - first, s.text);
            continue;
        }
        std::cerr << argv[2] << ": section \"" << s.name << "\" differs from the tables; expected:\n" << s.text;
        ++differing;
    }
    if (update) {
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << doc;
        if (!out) {
            std::cerr << "cannot write " << argv[2] << "\n";
            return 2;
        }
    }
    if (differing) std::cerr << "run orvanta-functions-doc --update " << argv[2] << " after changing a table\n";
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
