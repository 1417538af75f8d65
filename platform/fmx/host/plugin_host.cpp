#include "plugin_host.h"

#include "step_definition.h"

#include <dlfcn.h>

#include <algorithm>

namespace fmxhost {
namespace {

std::string lastDlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

std::string arityText(const FunctionRegistration& f) {
    if (f.maxArgs < 0) return "at least " + std::to_string(f.minArgs);
    if (f.maxArgs == f.minArgs) return std::to_string(f.minArgs);
    return std::to_string(f.minArgs) + " to " + std::to_string(f.maxArgs);
}

}  // namespace

void PluginHost::LibraryCloser::operator()(void* handle) const noexcept {
    if (handle) dlclose(handle);
}

PluginHost::PluginHost(const std::string& pluginPath, const std::vector<std::string>& preload)
    : scriptScope_([this](const StartedScript& s) -> fmx::errcode {
          fmx::errcode refusal = 0;
          if (s.fileName != file_.name())
              refusal = kErrFileMissing;
          else if (!file_.hasScript(s.scriptName))
              refusal = kErrScriptMissing;
          if (refusal) {
              refused_.push_back({s, refusal});
              return refusal;
          }
          started_.push_back(s);
          if (listener_) listener_(s);
          return 0;
      }) {
    for (const auto& path : preload) {
        // Never unloaded: a device library may still run threads of its own at exit.
        Library lib(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE));
        if (!lib) throw HostError("cannot load " + path + ": " + lastDlError());
        preloaded_.push_back(std::move(lib));
    }
    plugin_.reset(dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!plugin_) throw HostError("cannot load " + pluginPath + ": " + lastDlError());
    proc_ = reinterpret_cast<FMX_ExternCallProc>(dlsym(plugin_.get(), "FMExternCallProc"));
    if (!proc_) throw HostError(pluginPath + " has no FMExternCallProc");
}

PluginHost::~PluginHost() {
    if (initialised_) {
        try {
            shutdown();
        } catch (...) {
            // The plug-in is unloaded next whatever it did.
        }
    }
}

fmx::ptrtype PluginHost::send(fmx::uchar whichCall, fmx::uchar parm1, fmx::ptrtype parm2, fmx::ptrtype parm3,
                              fmx::ptrtype result) {
    std::lock_guard lock(sendMutex_);
    // Filled as the host fills it: every field on every call, unused ones zero.
    record_ = FMX_ExternCallStruct{};
    record_.extnVersion = sdkVersion_;
    record_.unusedID = -1;
    record_.entryPoint = proc_;
    record_.whichCall = whichCall;
    record_.unsafeCalls = std::this_thread::get_id() != mainThread_ || (whichCall == kFMXT_Idle && parm1 == kFMXT_Unsafe);
    record_.parm1 = parm1;
    record_.parm2 = parm2;
    record_.parm3 = parm3;
    record_.instanceID = reinterpret_cast<fmx::ptrtype>(plugin_.get());
    record_.result = result;
    record_.cStartScript = startScriptCallback();
    record_.cCurrentEnv = currentEnvCallback();
    proc_(&record_);
    return record_.result;
}

fmx::int32 PluginHost::initialise(fmx::int16 sdkVersion, const std::u16string& appVersion) {
    sdkVersion_ = sdkVersion;
    appVersion_ = appVersion;
    const std::u16string options = getString(kFMXT_OptionsStr, 256);
    sessionMessages_ = options.size() >= 10 && options[9] == u'Y';
    const auto answer = static_cast<fmx::int32>(static_cast<std::intptr_t>(
        send(kFMXT_Init, 0, reinterpret_cast<fmx::ptrtype>(appVersion_.c_str()))));
    // Any interface version the host knows is an acceptance; the refusals are negative.
    initialised_ = answer >= kMinExtnVersion && answer <= kMaxExtnVersion;
    if (initialised_ && sdkVersion_ >= 57) helpUrl_ = getString(kFMXT_HelpURLStr, 256);
    return answer;
}

void PluginHost::idle(fmx::uchar level, fmx::uint64 session) { send(kFMXT_Idle, level, session); }

bool PluginHost::sessionShutdown(fmx::uint64 session) {
    if (!sessionMessages_) return false;
    send(kFMXT_SessionShutdown, 0, session);
    return true;
}

bool PluginHost::fileShutdown(fmx::uint64 session, fmx::uint64 fileId) {
    if (!sessionMessages_) return false;
    send(kFMXT_FileShutdown, 0, session, fileId);
    return true;
}

bool PluginHost::schemaChange(const std::string& json) {
    if (!sessionMessages_) return false;
    send(kFMXT_SchemaChange, 0, reinterpret_cast<fmx::ptrtype>(json.c_str()), json.size());
    return true;
}

void PluginHost::shutdown() {
    initialised_ = false;
    send(kFMXT_Shutdown);
}

void PluginHost::preferences() { send(kFMXT_DoAppPreferences); }

std::u16string PluginHost::getStringBuffer(fmx::uchar selector, fmx::uint32 capacity, char16_t fill) {
    // Exactly `capacity` units, so a plug-in writing past them trips the sanitizers.
    std::unique_ptr<char16_t[]> buffer(new char16_t[capacity ? capacity : 1]);
    std::fill_n(buffer.get(), capacity, fill);
    send(kFMXT_GetString, selector, 0, capacity, reinterpret_cast<fmx::ptrtype>(buffer.get()));
    return std::u16string(buffer.get(), capacity);
}

std::u16string PluginHost::getString(fmx::uchar selector, fmx::uint32 capacity) {
    std::u16string s = getStringBuffer(selector, capacity);
    return s.substr(0, s.find(u'\0'));  // npos: the whole buffer, fill included
}

const FunctionRegistration& PluginHost::checkedFunction(const std::string& name, std::size_t size) const {
    const FunctionRegistration* f = registrations_.findFunction(name);
    if (!f) throw HostError("unknown function " + name);
    const auto count = static_cast<long>(size);
    if (count < f->minArgs || (f->maxArgs >= 0 && count > f->maxArgs))
        throw HostError(f->name + " takes " + arityText(*f) + (f->minArgs == 1 && f->maxArgs == 1 ? " argument" : " arguments") +
                        ", not " + std::to_string(count));
    return *f;
}

PluginHost::CallResult PluginHost::call(const std::string& name, const std::vector<std::string>& args,
                                        fmx::uint64 session) {
    const FunctionRegistration& f = checkedFunction(name, args.size());
    return callFunction(f.function, f.id, file_, session, args);
}

PluginHost::CallResult PluginHost::callValues(const std::string& name, const std::vector<Argument>& args,
                                        fmx::uint64 session) {
    const FunctionRegistration& f = checkedFunction(name, args.size());
    return callFunction(f.function, f.id, file_, session, args);
}

PluginHost::CallResult PluginHost::runStep(const std::string& name, const std::vector<std::string>& args,
                                           fmx::uint64 session) {
    const auto& steps = registrations_.steps();
    const auto s = std::find_if(steps.begin(), steps.end(), [&](const ScriptStepRegistration& r) { return r.name == name; });
    if (s == steps.end()) throw HostError("unknown script step " + name);
    std::size_t parameters = 0;
    try {
        parameters = stepCalcParameters(s->definition).size();
    } catch (const std::exception& e) {
        throw HostError(s->name + ": " + e.what());
    }
    if (args.size() > parameters)
        throw HostError(s->name + " has " + std::to_string(parameters) + (parameters == 1 ? " parameter" : " parameters") +
                        ", not " + std::to_string(args.size()));
    std::vector<std::string> passed = args;
    passed.resize(parameters);  // blank parameters arrive as empty texts
    return callFunction(s->function, s->id, file_, session, passed);
}

void* PluginHost::findSymbol(const char* name) const {
    for (const auto& lib : preloaded_)
        if (void* p = dlsym(lib.get(), name)) return p;
    return dlsym(RTLD_DEFAULT, name);
}

}  // namespace fmxhost
