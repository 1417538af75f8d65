#include "console.h"

#include "calc_parser.h"
#include "gateway_commands.h"
#include "net_commands.h"
#include "sim_control.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <functional>
#include <stdexcept>

namespace console {
namespace {

using Words = std::vector<std::string>;

// One host command: its name after ":", the number of words it takes after the name, its
// usage and one line for :help, and what it does. `sim` commands need the simulator.
struct CommandRow {
    const char* name;
    std::size_t minWords;
    std::size_t maxWords;  // kAny: no limit
    const char* usage;
    const char* help;
    bool sim;
    void (*run)(fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words&);
};

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

fmx::uint64 parseUnsigned(const std::string& word, fmx::uint64 max) {
    fmx::uint64 v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() || v > max)
        throw std::runtime_error("not a number from 0 to " + std::to_string(max) + ": " + word);
    return v;
}

// Call::line()'s form, "name arg arg ...". Built here because Call::line() lives in the
// simulator library, which the console only opens at run time.
std::string callLine(const phidsim::Call& call) {
    std::string line = call.function;
    for (const auto& a : call.args) line += " " + a;
    return line;
}

std::string addressText(const Words& w) { return w[1] + " " + w[2] + " " + w[3] + " " + w[4]; }

// Thrown by :quit and caught where the line is handled.
struct EndOfSession {};

void printHelp(Output& out);

// Sized by its rows, so that rows can be added without counting.
const CommandRow kCommands[] = {
    {"help", 0, 0, ":help", "lists the line forms and commands, one line each", false,
     [](fmxhost::PluginHost&, phidsim::Control*, Output& out, fmx::uint64&, const Words&) { printHelp(out); }},
    {"quit", 0, 0, ":quit", "ends the session (as does the end of the input)", false,
     [](fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64&, const Words&) { throw EndOfSession{}; }},
    {"idle", 0, 1, ":idle [LEVEL]", "one idle message to the plug-in at that level (0 when omitted): queued scripts start", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words& w) {
         // Only the levels a host sends, from user idle to unsafe.
         host.idle(static_cast<fmx::uchar>(w.size() > 1 ? parseUnsigned(w[1], kFMXT_Unsafe) : fmx::uint64{kFMXT_UserIdle}));
     }},
    {"session", 1, 1, ":session N", "later calculations run in host session N", false,
     [](fmxhost::PluginHost&, phidsim::Control*, Output&, fmx::uint64& session, const Words& w) {
         session = parseUnsigned(w[1], ~fmx::uint64{0});
     }},
    {"functions", 0, 0, ":functions", "lists the registered functions: ID NAME MIN MAX", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output& out, fmx::uint64&, const Words&) {
         for (const auto& f : host.functions())
             out.line(std::to_string(f.id) + " " + f.name + " " + std::to_string(f.minArgs) + " " +
                      std::to_string(f.maxArgs));
     }},
    {"steps", 0, 0, ":steps", "lists the registered script steps: ID NAME", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output& out, fmx::uint64&, const Words&) {
         for (const auto& s : host.steps()) out.line(std::to_string(s.id) + " " + s.name);
     }},
    {"shutdown", 0, 0, ":shutdown", "sends shutdown: the plug-in withdraws its functions", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words&) {
         host.shutdown();
     }},
    {"disable", 0, 0, ":disable", "disables the plug-in as an administrator does: shutdown, the library stays loaded", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words&) {
         if (!host.initialised()) throw std::runtime_error("the plug-in is not enabled");
         host.shutdown();
     }},
    {"enable", 0, 0, ":enable", "enables the plug-in again in the same process: initialise", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words&) {
         if (host.initialised()) throw std::runtime_error("the plug-in is enabled");
         const fmx::int32 answer = host.initialise(host.sdkVersion());
         if (!host.initialised()) throw std::runtime_error("the plug-in refused: " + std::to_string(answer));
     }},
    {"idle-session", 1, 2, ":idle-session N [LEVEL]", "one idle message of host session N at that level (0 when omitted)", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words& w) {
         host.idle(static_cast<fmx::uchar>(w.size() > 2 ? parseUnsigned(w[2], 255) : 0),
                   parseUnsigned(w[1], ~fmx::uint64{0}));
     }},
    {"end-session", 0, 1, ":end-session [N]", "host session N (the current one when omitted) ends: session shutdown", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64& session, const Words& w) {
         if (!host.sessionShutdown(w.size() > 1 ? parseUnsigned(w[1], ~fmx::uint64{0}) : session))
             throw std::runtime_error("the plug-in did not ask for session messages");
     }},
    {"close-file", 0, 0, ":close-file", "the current session closes the file: file shutdown with the file's id", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64& session, const Words&) {
         if (!host.fileShutdown(session, host.file().id()))
             throw std::runtime_error("the plug-in did not ask for session messages");
     }},
    {"schema-change", 0, 1, ":schema-change [JSON]", "sends a schema-change message with that text ({} when omitted)", false,
     [](fmxhost::PluginHost& host, phidsim::Control*, Output&, fmx::uint64&, const Words& w) {
         if (!host.schemaChange(w.size() > 1 ? w[1] : "{}"))
             throw std::runtime_error("the plug-in did not ask for session messages");
     }},
    {"attach", 4, kAny, ":attach SERIAL HUBPORT CHANNEL CLASS [FIELD=VALUE ...]", "attaches a simulated channel (server=ADDRESS: on that network server)", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) {
         const ChannelAddress a = parseAddress(*sim, w, 1);
         phidsim::ChannelSpec channelSpec = sim->defaults(a.serial, a.hubPort, a.channel, a.channelClass);
         std::string server;  // server=ADDRESS: on that network server instead of attached here
         for (std::size_t i = 5; i < w.size(); ++i) {
             const auto eq = w[i].find('=');
             if (eq == std::string::npos) throw std::runtime_error("expected FIELD=VALUE, not " + w[i]);
             if (w[i].substr(0, eq) == "server")
                 server = w[i].substr(eq + 1);
             else
                 setSpecField(channelSpec, w[i].substr(0, eq), w[i].substr(eq + 1));
         }
         if (!server.empty()) return net::putOnServer(*sim, server, channelSpec);
         if (!sim->attach(channelSpec)) throw std::runtime_error(addressText(w) + " is already attached");
     }},
    {"detach", 4, 4, ":detach SERIAL HUBPORT CHANNEL CLASS", "detaches a simulated channel", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) {
         const ChannelAddress a = parseAddress(*sim, w, 1);
         if (!sim->detach(a.serial, a.hubPort, a.channel, a.channelClass))
             throw std::runtime_error(addressText(w) + " is not attached");
     }},
    {"change", 5, kAny, ":change SERIAL HUBPORT CHANNEL CLASS [EVENT] VALUE ...", "fires the channel's change event (or the event named EVENT) with these values", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) { changeCommand(*sim, w); }},
    {"set", 6, 6, ":set SERIAL HUBPORT CHANNEL CLASS PROPERTY VALUE", "what the simulator reports for PROPERTY from now on, without an event", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) { setCommand(*sim, w); }},
    {"wait", 1, 1, ":wait MS", "moves the simulator's time on by MS milliseconds at once and delivers the events it causes", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) { waitCommand(*sim, w); }},
    {"fail", 6, 6, ":fail SERIAL HUBPORT CHANNEL CLASS FUNCTION CODE", "the library function FUNCTION answers CODE on that channel from now on (0 restores)", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output&, fmx::uint64&, const Words& w) {
         const ChannelAddress a = parseAddress(*sim, w, 1);
         if (!sim->fail(a.serial, a.hubPort, a.channel, a.channelClass, w[5], parseInt(w[6])))
             throw std::runtime_error("cannot make " + w[5] + " fail on " + addressText(w));
     }},
    {"calls", 4, 4, ":calls SERIAL HUBPORT CHANNEL CLASS", "lists the library calls made on that channel since the last :calls of it", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output& out, fmx::uint64&, const Words& w) {
         const ChannelAddress a = parseAddress(*sim, w, 1);
         for (const auto& call : sim->takeCalls(a.serial, a.hubPort, a.channel, a.channelClass))
             out.line(callLine(call));
     }},
    {"devices", 0, 0, ":devices", "lists the simulated devices, each with its channels as the simulator commands name them", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output& out, fmx::uint64&, const Words&) {
         for (const auto& line : deviceListing(*sim)) out.line(line);
     }},
    {"handles", 0, 0, ":handles", "counts the channel handles and managers the plug-in holds in the simulator", true,
     [](fmxhost::PluginHost&, phidsim::Control* sim, Output& out, fmx::uint64&, const Words&) {
         out.line("channels " + std::to_string(sim->liveHandles()) + ", managers " + std::to_string(sim->liveManagers()));
     }},
    {"server", 2, 3, ":server ADDRESS PORT [password=TEXT]", "declares a simulated network server", true, net::server},
    {"net-fail", 2, 3, ":net-fail FUNCTION CODE [COUNT]", "the next COUNT calls (all when omitted) of the PhidgetNet_ function FUNCTION answer CODE", true, net::fail},
    {"net-calls", 0, 0, ":net-calls", "lists the PhidgetNet_ calls made since the last :net-calls", true, net::calls},
    {"radio", 1, 1, ":radio on|off", "powers the simulated Bluetooth radio on or off", false, gateway::radio},
    {"gateway", 1, kAny, ":gateway NAME [localName=TEXT] [manufacturerData=HEX] [mtu=N] [framing=on|off]", "a simulated gateway named NAME comes into range (MTU 517 and framing on unless given)", false, gateway::add},
    {"gateway-channel", 5, kAny, ":gateway-channel NAME SERIAL HUBPORT CHANNEL CLASS [FIELD=VALUE ...]", "gives the gateway a channel", true,
     gateway::channel},
    {"gateway-reply", 3, kAny, ":gateway-reply NAME SELECTOR LINE ...", "answers the gateway's requests with that selector with these lines from now on", false, gateway::reply},
    {"gateway-silent", 2, 2, ":gateway-silent NAME SELECTOR", "leaves the gateway's requests with that selector unanswered from now on", false, gateway::silent},
    {"gateway-event", 6, kAny, ":gateway-event NAME SERIAL HUBPORT CHANNEL CLASS SELECTOR VALUE ...", "the gateway sends an event with these value lines", true,
     gateway::event},
    {"gateway-detach", 5, 5, ":gateway-detach NAME SERIAL HUBPORT CHANNEL CLASS", "the gateway sends the channel's detach record", true, gateway::detach},
    {"gateway-send", 2, kAny, ":gateway-send NAME LINE ...", "the gateway sends these lines as one message", false, gateway::send},
    {"gateway-drop", 1, 1, ":gateway-drop NAME", "the gateway's link is lost", false, gateway::drop},
    {"gateway-modify", 1, 1, ":gateway-modify NAME", "the gateway's services are modified", false, gateway::modify},
    {"gateway-requests", 1, 1, ":gateway-requests NAME", "lists the requests the gateway received since the last :gateway-requests of it", false, gateway::requests},
};

// The lines that are no table command, for :help.
struct LineForm {
    const char* usage;
    const char* help;
};
const LineForm kLineForms[] = {
    {"Name( arg ; arg ; ... )", "a calculation: prints its result, or error: with the code it answered"},
    {":step \"NAME\" [ARG ...]", "runs the registered script step NAME as the host does"},
    {"# ...", "a comment"},
};

// Usage, then what it does, from a common column; a usage longer than the column is followed
// by two blanks only, so that one long usage does not push every line wide.
void printHelp(Output& out) {
    constexpr std::size_t kColumn = 40;
    const auto helpLine = [&](std::string_view usage, std::string_view help) {
        const std::size_t pad = usage.size() + 2 < kColumn ? kColumn - usage.size() : 2;
        out.line(std::string(usage) + std::string(pad, ' ') + std::string(help));
    };
    for (const auto& f : kLineForms) helpLine(f.usage, f.help);
    for (const auto& row : kCommands) helpLine(row.usage, row.help);
}

}  // namespace

Console::Console(fmxhost::PluginHost& host, phidsim::Control* sim, Output& out, fmx::uint64 session, bool echo)
    : host_(host), sim_(sim), out_(out), session_(session), echo_(echo) {
    host_.setScriptListener([this](const fmxhost::StartedScript& s) {
        // A script the file does not have is refused by the host and never reaches here.
        out_.line("script: " + displayText(s.fileName) + "/" + displayText(s.scriptName) + ": " +
                  displayText(s.parameter));
    });
}

// The host outlives the console and may still hear of scripts at shutdown.
Console::~Console() { host_.setScriptListener(nullptr); }

void Console::handle(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);  // files written on Windows
    // The expected output of a transcript: skipped, so that a transcript runs as a script.
    if (line.starts_with("->")) return;
    if (echo_) out_.line("> " + std::string(line));
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != '#') {
        try {
            if (line[first] == ':') {
                const std::string_view rest = line.substr(first + 1);
                if (const auto s = parseStepCommand(rest))
                    step(s->name, s->args);
                else
                    command(splitWords(rest));
            } else
                calculation(line);
        } catch (const EndOfSession&) {
            finished_ = true;
        } catch (const std::exception& e) {
            out_.error(e.what());
        } catch (...) {
            out_.error("unknown failure");
        }
    }
    gateway::waitQuiet(sim_);
}

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

void Console::calculation(std::string_view line) {
    const Calculation c = parseCalculation(line);
    const auto r = host_.callValues(c.name, c.values(), session_);
    if (r.error != 0)
        out_.error(c.name + " answered " + std::to_string(r.error));
    else
        out_.line(displayText(r.text));
    if (sameLetters(c.name, "Phidget_SetScriptEvent")) scriptEventRefused(r);
}

void Console::step(const std::string& name, const std::vector<std::string>& args) {
    const auto r = host_.runStep(name, args, session_);
    if (r.error != 0)
        out_.error(name + " answered " + std::to_string(r.error));
    else
        out_.line(displayText(r.text));
    if (name == "Phidget SetScriptEvent") scriptEventRefused(r);
}

// The plug-in refuses every script name while the file has none, and its message cannot say
// that the console's file only has the scripts --scripts gives it.
void Console::scriptEventRefused(const fmxhost::PluginHost::CallResult& r) {
    if (scriptsHinted_ || r.error != 0 || r.text != "?" || !host_.file().scripts().empty()) return;
    scriptsHinted_ = true;
    out_.line("note: " + host_.file().name() +
              " has no scripts in this session; start the console with --scripts NAME,... to give it some");
}

void Console::command(const std::vector<std::string>& words) {
    if (words.empty()) throw std::runtime_error("expected a command after \":\"");
    for (const auto& row : kCommands) {
        if (words[0] != row.name) continue;
        const std::size_t n = words.size() - 1;
        if (n < row.minWords || (row.maxWords != kAny && n > row.maxWords))
            throw std::runtime_error(std::string("usage: ") + row.usage);
        if (row.sim && !sim_) throw std::runtime_error(":" + words[0] + " needs the device simulator");
        row.run(host_, sim_, out_, session_, words);
        return;
    }
    throw std::runtime_error("unknown command :" + words[0]);
}

}  // namespace console
