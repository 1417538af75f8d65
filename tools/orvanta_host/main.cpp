// orvanta-host: loads the plug-in the way the host application does and evaluates one
// calculation or host command per input line. Usage and line syntax: docs/console.md.
#include "console.h"
#include "diagnostics.h"
#include "line_reader.h"
#include "output.h"
#include "posix_compat.h"
#include "sim_control.h"
#include "state_folder.h"

#include <CLI/CLI.hpp>
#include <orvanta/build_paths.h>
#include <plugin_host.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iostream>

namespace {

struct Options {
    std::string file = "Demo.fmp12";
    std::vector<std::string> scripts;
    int sdkVersion = 62;
    fmx::uint64 session = 1;
    std::string plugin = orvanta::build::kPluginPath;
    std::string deviceLibrary = "sim";
    std::string devices;
    bool echo = false;
    std::string ble = "sim";
    std::string script;
    std::string log;
    bool quiet = false;
    bool verbose = false;
    bool decimalComma = false;
};

// At a terminal the console greets and prompts; read from a file or a pipe it prints only what
// the lines give.
bool interactive(const Options& o) { return o.script.empty() && isatty(STDIN_FILENO); }

// What the user is told once at start about where the diagnostics go.
std::string diagnosticsNote(const console::Diagnostics& d) {
    switch (d.mode()) {
        case console::Diagnostics::Mode::Log: return "diagnostics in " + d.logPath();
        case console::Diagnostics::Mode::Quiet: return "diagnostics off";
        case console::Diagnostics::Mode::Verbose: break;
    }
    return std::string("diagnostics inline, marked \"") + console::kDiagnosticMark + "\"";
}

// The typed lines kept between sessions; none when there is no state folder.
std::filesystem::path historyFile() {
    try {
        return console::stateFolder() / "history";
    } catch (const std::exception&) {
        return {};
    }
}

int run(const Options& o, console::Output& out, const console::Diagnostics& diagnostics) {
    const std::string library =
        o.deviceLibrary == "sim" ? orvanta::build::kSimPath : orvanta::build::kRealPhidget22;
    if (library.empty()) {
        out.error("no vendor library was configured at build time (ORVANTA_REAL_PHIDGET22)");
        return 1;
    }
    std::ifstream scriptFile;
    if (!o.script.empty()) {
        scriptFile.open(o.script);
        if (!scriptFile) {
            out.error("cannot read " + o.script);
            return 1;
        }
    }
    if (!o.devices.empty() && o.deviceLibrary != "sim") {
        out.error("--devices needs the device simulator");
        return 1;
    }

    fmxhost::PluginHost host(o.plugin, {library});
    host.file().setName(o.file);
    host.file().setScripts(o.scripts);

    phidsim::Control* sim = nullptr;
    if (o.deviceLibrary == "sim") {
        using ControlFn = phidsim::Control* (*)();
        if (auto fn = reinterpret_cast<ControlFn>(host.findSymbol("phidsim_control"))) sim = fn();
        if (!sim) {
            out.error(library + " has no simulator control interface");
            return 1;
        }
        // Motors move only on :wait, so that a session's output never depends on timing.
        sim->controlTime(true);
    }
    // Devices present before the plug-in starts, as when they were plugged in beforehand.
    if (!o.devices.empty()) console::attachDevices(*sim, o.devices);

    const fmx::int32 answer = host.initialise(static_cast<fmx::int16>(o.sdkVersion));
    if (!host.initialised()) {
        out.error("initialise answered " + std::to_string(answer));
        return 1;
    }
    if (sim) sim->waitIdle();

    console::Console session(host, sim, out, o.session, o.echo);
    std::istream& in = o.script.empty() ? std::cin : scriptFile;
    const bool terminal = interactive(o);
    if (terminal)
        out.line(std::string("orvanta-host on ") + (sim ? "the device simulator" : "the vendor's library") +
                 ": a calculation or :command per line; :help lists them, :quit ends; " +
                 diagnosticsNote(diagnostics));
    std::unique_ptr<console::LineReader> reader;
    // Line editing only where the typed line and the prompt are both on a terminal.
    if (terminal && isatty(out.descriptor())) {
        try {
            reader = console::LineReader::editing(out, historyFile());
        } catch (const std::exception&) {
            // A terminal libedit cannot drive is still read line by line.
        }
    }
    if (!reader) reader = console::LineReader::plain(in, out, terminal);
    std::string line;
    while (!session.finished()) {
        if (!reader->read(line)) {
            if (terminal) out.line("");  // the end of input was typed at the prompt
            break;
        }
        session.handle(line);
    }
    return 0;
}

}  // namespace

int consoleMain(int argc, char** argv) {
    // Run in the locale of the environment, as a host application does, so that a session with
    // LC_ALL=de_DE.UTF-8 shows what the plug-in does under a decimal comma.
    std::setlocale(LC_ALL, "");
    Options o;
    CLI::App app{"orvanta-host: runs the Orvanta plug-in as the host application does and evaluates one "
                 "calculation or :command per line of SCRIPT (or standard input)"};
    app.add_option("--file", o.file, "name of the database file calculations run in")->capture_default_str();
    // One word per --scripts, so that a SCRIPT after it is not taken for a script name.
    app.add_option("--scripts", o.scripts, "scripts of that file, separated by commas")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->transform([](std::string name) { return CLI::detail::trim_copy(name); }, "", "trim");
    app.add_option("--sdk-version", o.sdkVersion, "host SDK version announced at initialise")
        ->check(CLI::Range(-32768, 65535))
        ->capture_default_str();
    app.add_option("--session", o.session, "host session id of the calculations")->capture_default_str();
    app.add_option("--plugin", o.plugin, "the plug-in library")->capture_default_str();
    app.add_option("--device-library", o.deviceLibrary, "sim: the device simulator; real: the vendor's library")
        ->check(CLI::IsMember({"sim", "real"}))
        ->capture_default_str();
    app.add_option("--devices", o.devices, "JSON file of simulated devices attached at start");
    app.add_option("--ble", o.ble,
                   "Bluetooth backend of the plug-in: sim (the simulated radio), bluez, or default (the "
                   "plug-in's own choice, as inside FileMaker)")
        ->check(CLI::IsMember({"sim", "bluez", "default"}))
        ->capture_default_str();
    app.add_flag("--decimal-comma", o.decimalComma,
                 "values get a locale with a decimal comma: the text of a number is written 0,5");
    app.add_flag("--echo", o.echo, "print each input line, prefixed \"> \", before its output");
    auto* log = app.add_option("--log", o.log,
                               "file for the diagnostic lines of the plug-in and the libraries "
                               "(default: a new file in the temporary folder, named at start)");
    auto* quiet = app.add_flag("--quiet", o.quiet, "drop the diagnostic lines");
    app.add_flag("--verbose", o.verbose, "show the diagnostic lines inline, each marked \"diag: \"")
        ->excludes(log)
        ->excludes(quiet);
    quiet->excludes(log);
    app.add_option("SCRIPT", o.script, "file of input lines (default: standard input)");
    CLI11_PARSE(app, argc, argv);
    fmxhost::setDecimalMark(o.decimalComma ? fmxhost::DecimalMark::Comma : fmxhost::DecimalMark::Point);
    // Read by the Bluetooth layer when the plug-in creates its first central; "default" leaves
    // the choice to the plug-in, as a host that knows nothing of it does.
    if (o.ble != "default") console::compat::setenv("ORVANTA_BLE_BACKEND", o.ble.c_str(), 1);

    try {
        console::Output out = console::Output::redirectStdout();
        using Mode = console::Diagnostics::Mode;
        console::Diagnostics diagnostics(o.verbose ? Mode::Verbose : o.quiet ? Mode::Quiet : Mode::Log, o.log, out);
        // Named once; at a terminal the banner does it.
        if (diagnostics.mode() == Mode::Log && !interactive(o))
            diagnostics.tellUser("orvanta-host: " + diagnosticsNote(diagnostics));
        try {
            return run(o, out, diagnostics);
        } catch (const std::exception& e) {
            out.error(e.what());
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "orvanta-host: " << e.what() << '\n';
        return 1;
    }
}

#if defined(_WIN32)
#include <windows.h>

// Windows hands the command line over as UTF-16: the console reads its texts as UTF-8, and
// writes its lines without a carriage return before each line feed.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> utf8;
    for (int i = 0; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, s.data(), n, nullptr, nullptr);
        utf8.push_back(std::move(s));
    }
    std::vector<char*> args;
    for (auto& s : utf8) args.push_back(s.data());
    args.push_back(nullptr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return consoleMain(argc, args.data());
}
#else
int main(int argc, char** argv) { return consoleMain(argc, argv); }
#endif
