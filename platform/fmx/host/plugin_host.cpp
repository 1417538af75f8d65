#include "plugin_host.h"

#include "step_definition.h"

#include "dynamic_library.h"

#include <algorithm>
#include <array>
#include <utility>

namespace fmxhost {
namespace {

// Every call goes through a record of its own, made for it and freed when it returns, as the
// host's are. Each record in use holds a slot, and its start-script callback is the slot's own:
// a script start through a record whose call has returned, or whose call runs on another
// thread, is caught even when the memory still reads right.
constexpr std::size_t kRecordSlots = 64;
struct RecordSlot {
    std::atomic<bool> busy{false};
    std::atomic<std::thread::id> caller{};
};
std::array<RecordSlot, kRecordSlots> gRecordSlots;
std::atomic<int> gForeignStarts{0};

template <std::size_t N>
fmx::errcode slotStartScript(const fmx::Text* fileName, const fmx::Text* scriptName, fmx::uchar control,
                             const fmx::Data* parameter) {
    if (!gRecordSlots[N].busy || gRecordSlots[N].caller != std::this_thread::get_id()) {
        ++gForeignStarts;
        return kErrUnavailable;
    }
    return startScriptCallback()(fileName, scriptName, control, parameter);
}

template <std::size_t... N>
constexpr std::array<FMX_StartScriptCall, sizeof...(N)> slotCallbacks(std::index_sequence<N...>) {
    return {&slotStartScript<N>...};
}
constexpr auto kSlotCallbacks = slotCallbacks(std::make_index_sequence<kRecordSlots>{});

// Holds a free slot for the current thread while it lives.
class RecordSlotClaim {
public:
    RecordSlotClaim() {
        for (;;) {
            for (std::size_t i = 0; i < kRecordSlots; ++i) {
                bool expected = false;
                if (gRecordSlots[i].busy.compare_exchange_strong(expected, true)) {
                    gRecordSlots[i].caller = std::this_thread::get_id();
                    index_ = i;
                    return;
                }
            }
            std::this_thread::yield();  // more calls at once than slots: wait for one to end
        }
    }
    ~RecordSlotClaim() {
        gRecordSlots[index_].caller = std::thread::id{};
        gRecordSlots[index_].busy = false;
    }
    RecordSlotClaim(const RecordSlotClaim&) = delete;
    RecordSlotClaim& operator=(const RecordSlotClaim&) = delete;
    FMX_StartScriptCall callback() const { return kSlotCallbacks[index_]; }

private:
    std::size_t index_ = 0;
};

std::string arityText(const FunctionRegistration& f) {
    if (f.maxArgs < 0) return "at least " + std::to_string(f.minArgs);
    if (f.maxArgs == f.minArgs) return std::to_string(f.minArgs);
    return std::to_string(f.minArgs) + " to " + std::to_string(f.maxArgs);
}

}  // namespace

void PluginHost::LibraryCloser::operator()(void* handle) const noexcept {
    if (handle) dynlib::close(handle);
}

PluginHost::PluginHost(const std::string& pluginPath, const std::vector<std::string>& preload)
    : scriptScope_([this](const StartedScript& s) -> fmx::errcode {
          fmx::errcode refusal = 0;
          if (s.fileName != file_.name())
              refusal = kErrFileMissing;
          else if (!file_.hasScript(s.scriptName))
              refusal = kErrScriptMissing;
          {
              std::lock_guard lock(scriptsMutex_);
              if (refusal) {
                  refused_.push_back({s, refusal});
                  return refusal;
              }
              started_.push_back(s);
          }
          if (listener_) listener_(s);
          return 0;
      }) {
    for (const auto& path : preload) {
        // Never unloaded: a device library may still run threads of its own at exit.
        Library lib(dynlib::open(path, true, true));
        if (!lib) throw HostError("cannot load " + path + ": " + dynlib::lastError());
        preloaded_.push_back(std::move(lib));
    }
    plugin_.reset(dynlib::open(pluginPath, false, false));
    if (!plugin_) throw HostError("cannot load " + pluginPath + ": " + dynlib::lastError());
    proc_ = reinterpret_cast<FMX_ExternCallProc>(dynlib::symbol(plugin_.get(), "FMExternCallProc"));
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
    // Idle calls come from any thread at any time; the other messages one at a time.
    std::unique_lock<std::recursive_mutex> lifecycle(sendMutex_, std::defer_lock);
    if (whichCall != kFMXT_Idle) lifecycle.lock();
    const RecordSlotClaim slot;
    // A record of this call alone, filled as the host fills it: every field, unused ones zero.
    auto record = std::make_unique<FMX_ExternCallStruct>();
    record->extnVersion = sdkVersion_;
    record->unusedID = -1;
    record->entryPoint = proc_;
    record->whichCall = whichCall;
    record->unsafeCalls = std::this_thread::get_id() != mainThread_ || (whichCall == kFMXT_Idle && parm1 == kFMXT_Unsafe);
    record->parm1 = parm1;
    record->parm2 = parm2;
    record->parm3 = parm3;
    record->instanceID = reinterpret_cast<fmx::ptrtype>(plugin_.get());
    record->result = result;
    record->cStartScript = slot.callback();
    record->cCurrentEnv = currentEnvCallback();
    proc_(record.get());
    return record->result;
}

int PluginHost::foreignScriptStarts() { return gForeignStarts; }

std::vector<StartedScript> PluginHost::startedScripts() const {
    std::lock_guard lock(scriptsMutex_);
    return started_;
}

std::vector<StartedScript> PluginHost::takeStartedScripts() {
    std::lock_guard lock(scriptsMutex_);
    return std::exchange(started_, {});
}

std::vector<PluginHost::RefusedScript> PluginHost::refusedScripts() const {
    std::lock_guard lock(scriptsMutex_);
    return refused_;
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
        if (void* p = dynlib::symbol(lib.get(), name)) return p;
    return dynlib::global(name);
}

}  // namespace fmxhost
