// The host side of a plug-in: loads the plug-in library, sends it the lifecycle messages
// through FMExternCallProc, keeps what it registers, calls its functions, answers the
// calculations it evaluates, and records the scripts it starts. As strict as the host: string
// buffers arrive filled with non-zero units, every calculation runs in a session and a file with
// an id, calculations of several sessions may run at once on their own threads, idle calls carry
// their session and set unsafeCalls off the main thread (the thread that made the host), the
// session and file shutdown and schema-change messages are sent when the plug-in's options ask
// for them, and a script start naming a script the file does not have is refused. Every call
// goes through a record of its own that is freed when the call returns; idle calls may come from
// several threads at once, the other messages one at a time, from whatever thread. Only one PluginHost should exist at a
// time, since registrations and script starts reach the host through process-wide hooks.
#pragma once

#include "host_file.h"

#include <fmx/fmx.h>
#include <fmx/fmx_host.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace fmxhost {

// A library that cannot be loaded, a function that is not registered, an argument count the
// function does not accept.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginHost {
public:
    using CallResult = FunctionResult;

    // Loads the libraries of `preload` (RTLD_GLOBAL, in order, kept loaded until exit) and then
    // the plug-in (RTLD_LOCAL). Throws HostError when one cannot be loaded or the plug-in has
    // no FMExternCallProc.
    explicit PluginHost(const std::string& pluginPath, const std::vector<std::string>& preload = {});
    // Sends shutdown if the plug-in is initialised and was not shut down, then unloads it.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // ---- Lifecycle messages ----
    // Returns the plug-in's answer: the interface version it was written for when it accepts. `sdkVersion` is announced in every
    // later message too.
    // Asks for the options first, as the host does, to know which messages the plug-in wants.
    // After a shutdown, initialise enables the plug-in again without reloading it.
    fmx::int32 initialise(fmx::int16 sdkVersion, const std::u16string& appVersion = u"21.0.1");
    // An idle call of `session` (0: none named).
    void idle(fmx::uchar level, fmx::uint64 session = 0);
    void shutdown();
    void preferences();
    // The session and file shutdown and schema-change messages; each is sent only when the
    // options the plug-in gave at initialise ask for them, and says whether it was.
    bool sessionShutdown(fmx::uint64 session);
    bool fileShutdown(fmx::uint64 session, fmx::uint64 fileId);
    bool schemaChange(const std::string& json);
    // The whole result buffer of a get-string message: `capacity` code units, `fill` where the
    // plug-in wrote nothing (never zero by default: the host's buffers are not cleared).
    std::u16string getStringBuffer(fmx::uchar selector, fmx::uint32 capacity, char16_t fill = kBufferFill);
    // The same, up to the first zero code unit (the whole buffer when the plug-in ended none).
    std::u16string getString(fmx::uchar selector, fmx::uint32 capacity);
    static constexpr char16_t kBufferFill = u'#';
    bool initialised() const { return initialised_; }
    // The help URL the plug-in gave when it was enabled (asked for, as the host does, after an
    // accepted initialise).
    const std::u16string& helpUrl() const { return helpUrl_; }
    // The interface version announced at the last initialise.
    fmx::int16 sdkVersion() const { return sdkVersion_; }

    // ---- Registered functions and script steps ----
    Registrations& registrations() { return registrations_; }
    const std::vector<FunctionRegistration>& functions() const { return registrations_.functions(); }
    const std::vector<ScriptStepRegistration>& steps() const { return registrations_.steps(); }

    // Calls the registered function `name` (any case) with these argument texts in `session`.
    // Throws HostError, without calling, for an unknown function or an argument count outside
    // its registered range.
    CallResult call(const std::string& name, const std::vector<std::string>& args, fmx::uint64 session = 1);
    // The same with typed arguments: numbers reach the function as the host's numbers.
    CallResult callValues(const std::string& name, const std::vector<Argument>& args, fmx::uint64 session = 1);

    // Runs the registered script step `name` (exactly as registered) as the host does: its
    // function gets the step's id and one argument per "calc" parameter of the step's
    // definition, in the order of their ids: the texts of `args`, then empty texts for the
    // parameters left blank. The result is what the step leaves for its target parameter.
    // Throws HostError, without calling, for an unknown step, a definition that cannot be read,
    // or more arguments than parameters.
    CallResult runStep(const std::string& name, const std::vector<std::string>& args, fmx::uint64 session = 1);

    // ---- The file calculations run in, and started scripts ----
    HostFile& file() { return file_; }
    std::vector<StartedScript> startedScripts() const;
    // The same, and forgets them: a long run keeps its record from growing.
    std::vector<StartedScript> takeStartedScripts();
    // Script starts the host refused (the file has no such script, or it is another file),
    // with the error it answered.
    struct RefusedScript {
        StartedScript script;
        fmx::errcode error;
    };
    std::vector<RefusedScript> refusedScripts() const;
    // Script starts through the record of a call that had returned or that runs on another
    // thread, since the process began; each was refused.
    static int foreignScriptStarts();
    // Called for every script the plug-in starts, after it is recorded.
    void setScriptListener(std::function<void(const StartedScript&)> listener) { listener_ = std::move(listener); }

    // `name` in the preloaded libraries (in order), else in the global scope; null if absent.
    void* findSymbol(const char* name) const;

private:
    struct LibraryCloser {
        void operator()(void* handle) const noexcept;
    };
    using Library = std::unique_ptr<void, LibraryCloser>;

    // Returns the record's result field.
    fmx::ptrtype send(fmx::uchar whichCall, fmx::uchar parm1 = 0, fmx::ptrtype parm2 = 0, fmx::ptrtype parm3 = 0,
                      fmx::ptrtype result = 0);
    const FunctionRegistration& checkedFunction(const std::string& name, std::size_t count) const;

    // Declared before the libraries: the plug-in is unloaded while these still answer.
    Registrations registrations_;
    HostFile file_;
    mutable std::mutex scriptsMutex_;
    std::vector<StartedScript> started_;
    std::vector<RefusedScript> refused_;
    std::function<void(const StartedScript&)> listener_;
    ScopedRegistrationSink sinkScope_{registrations_};
    ScopedScriptListener scriptScope_;

    std::vector<Library> preloaded_;
    Library plugin_;
    FMX_ExternCallProc proc_ = nullptr;
    fmx::int16 sdkVersion_ = 0;
    std::u16string appVersion_;
    std::atomic<bool> initialised_{false};
    bool sessionMessages_ = false;  // options character 10
    std::u16string helpUrl_;
    std::recursive_mutex sendMutex_;  // one lifecycle message at a time (a script start may cause another)
    std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace fmxhost
