// The host's side of the SDK stand-in: what a host (the console, tests) needs to create the
// objects a plug-in receives, read them back, and receive the registrations and script starts
// a plug-in makes. A plug-in never includes this header.
#pragma once

#include <fmx/fmx.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fmxhost {

// Answers of the host (FileMaker error numbers).
inline constexpr fmx::errcode kErrUnavailable = 3;   // nobody receives the call, or the id is taken/unknown
inline constexpr fmx::errcode kErrFileMissing = 100; // a calculation names a file the host does not have
inline constexpr fmx::errcode kErrScriptMissing = 104; // a script start names a script the file does not have
inline constexpr fmx::errcode kErrCalculation = 1200; // the host cannot evaluate the calculation

// ---- Text ----

FMX_API std::u16string toUtf16(std::string_view utf8);  // malformed bytes become U+FFFD
FMX_API std::string toUtf8(std::u16string_view utf16);  // lone surrogates become U+FFFD
FMX_API std::string toUtf8(const fmx::Text& text);
FMX_API std::string toUtf8(const fmx::Data& data);      // the value's text
FMX_API std::u16string toUtf16(const fmx::Text& text);
FMX_API fmx::TextUniquePtr makeText(std::string_view utf8);
// An empty text value with the host's default locale.
FMX_API fmx::DataUniquePtr makeData(std::string_view utf8 = {});
// A number value (native type number) in the host's value locale.
FMX_API fmx::DataUniquePtr makeNumber(double value);
// The decimal mark of the host's value locale: the locale every new value gets, in which the
// text of a number is written and a text is read as a number. Process-wide; a point at start.
enum class DecimalMark { Point, Comma };
FMX_API void setDecimalMark(DecimalMark mark);
FMX_API DecimalMark decimalMark();
// The four characters of a plug-in id.
FMX_API std::string quadCharText(const fmx::QuadChar& q);

// ---- Argument vectors ----

struct DataVectDeleter {
    FMX_API void operator()(fmx::DataVect* v) const noexcept;
};
using DataVectPtr = std::unique_ptr<fmx::DataVect, DataVectDeleter>;
// One text value per argument, in order.
FMX_API DataVectPtr makeDataVect(const std::vector<std::string>& utf8Args);
// An argument as the host passes it: a number value when `number` holds one (its text is then
// the number written in the value locale), else the text value `text`.
struct Argument {
    std::string text;
    std::optional<double> number;
    Argument(std::string t = {}) : text(std::move(t)) {}  // NOLINT: a text converts implicitly
    Argument(const char* t) : text(t) {}                  // NOLINT
    static Argument Number(double v) {
        Argument a;
        a.number = v;
        return a;
    }
};
FMX_API DataVectPtr makeArguments(const std::vector<Argument>& args);

// ---- Evaluation environment ----

// What the host answers for an ExprEnv: the calculations a plug-in asks it to evaluate, and
// the session the calculation runs in.
class Environment {
public:
    struct Result {
        fmx::errcode error = 0;   // 0: `value` holds the result
        std::u16string value;
    };
    virtual ~Environment() = default;
    virtual Result Evaluate(const std::u16string& expression) = 0;
    virtual fmx::uint64 SessionID() = 0;
    // The id of the calculation's file (0: the host names none).
    virtual fmx::uint64 FileID() { return 0; }
};

struct ExprEnvDeleter {
    FMX_API void operator()(fmx::ExprEnv* e) const noexcept;
};
using ExprEnvPtr = std::unique_ptr<fmx::ExprEnv, ExprEnvDeleter>;
// An ExprEnv answering through `host`, which must outlive it.
FMX_API ExprEnvPtr makeExprEnv(Environment& host);

// ---- Registrations ----

struct FunctionRegistration {
    std::string pluginId;
    fmx::int16 id = 0;
    std::string name;
    std::string prototype;
    fmx::int16 minArgs = 0;
    fmx::int16 maxArgs = 0;   // -1: no upper limit
    fmx::uint32 flags = 0;
    fmx::ExtPluginType function = nullptr;
};

struct ScriptStepRegistration {
    std::string pluginId;
    fmx::int16 id = 0;
    std::string name;
    std::string definition;
    std::string description;
    fmx::uint32 flags = 0;
    fmx::ExtPluginType function = nullptr;
};

// Receives the FM_ExprEnv_Register*/UnRegister* calls; its answers go back to the plug-in.
class RegistrationSink {
public:
    virtual ~RegistrationSink() = default;
    virtual fmx::errcode registerFunction(const FunctionRegistration& f) = 0;
    virtual fmx::errcode unregisterFunction(const std::string& pluginId, fmx::int16 id) = 0;
    virtual fmx::errcode registerScriptStep(const ScriptStepRegistration& s) = 0;
    virtual fmx::errcode unregisterScriptStep(const std::string& pluginId, fmx::int16 id) = 0;
};

// Routes the registration calls of every plug-in in the process to `sink` while it lives; the
// sink installed last (and still alive) gets them. Without any sink, registrations answer
// kErrUnavailable. Calls are serialised, so a sink needs no lock of its own.
class ScopedRegistrationSink {
public:
    FMX_API explicit ScopedRegistrationSink(RegistrationSink& sink);
    FMX_API ~ScopedRegistrationSink();
    ScopedRegistrationSink(const ScopedRegistrationSink&) = delete;
    ScopedRegistrationSink& operator=(const ScopedRegistrationSink&) = delete;

private:
    RegistrationSink* sink_;
};

// A sink that behaves like the host: keeps what is registered (in registration order), logs
// every call with its answer, and can be told to refuse a given call.
class Registrations : public RegistrationSink {
public:
    enum class Op { RegisterFunction, UnregisterFunction, RegisterStep, UnregisterStep };
    struct Entry {
        Op op;
        fmx::int16 id;
        fmx::errcode answer;
        bool operator==(const Entry&) const = default;
    };

    // From now on, answer `answer` (non-zero) to `op` for `id`, without performing it.
    FMX_API void refuse(Op op, fmx::int16 id, fmx::errcode answer = kErrUnavailable);
    FMX_API void clearRefusals();

    const std::vector<FunctionRegistration>& functions() const { return functions_; }
    const std::vector<ScriptStepRegistration>& steps() const { return steps_; }
    const std::vector<Entry>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    // Case-insensitive (ASCII) lookup by name, as the host's calculation engine does; null if absent.
    FMX_API const FunctionRegistration* findFunction(std::string_view name) const;

    // Registering an id already registered, or unregistering one that is not, answers
    // kErrUnavailable.
    FMX_API fmx::errcode registerFunction(const FunctionRegistration& f) override;
    FMX_API fmx::errcode unregisterFunction(const std::string& pluginId, fmx::int16 id) override;
    FMX_API fmx::errcode registerScriptStep(const ScriptStepRegistration& s) override;
    FMX_API fmx::errcode unregisterScriptStep(const std::string& pluginId, fmx::int16 id) override;

private:
    fmx::errcode refusal(Op op, fmx::int16 id) const;
    fmx::errcode record(Op op, fmx::int16 id, fmx::errcode answer);

    std::vector<FunctionRegistration> functions_;
    std::vector<ScriptStepRegistration> steps_;
    std::vector<Entry> log_;
    std::vector<Entry> refusals_;
};

// ---- Starting scripts ----

struct StartedScript {
    std::string fileName;
    std::string scriptName;
    fmx::uchar control = 0;
    std::string parameter;
    bool operator==(const StartedScript&) const = default;
};
using ScriptListener = std::function<fmx::errcode(const StartedScript&)>;

// The host's start-script callback for FMX_ExternCallStruct::cStartScript: hands every call to
// the listener installed last and returns its answer (kErrUnavailable when there is none).
FMX_API FMX_StartScriptCall startScriptCallback();

// The host's current-environment callback for FMX_ExternCallStruct::cCurrentEnv: points the
// plug-in's ExprEnv at the environment of the function call running on the calling thread
// (see ScopedCurrentEnvironment); kErrUnavailable when no call runs there or `env` is null.
FMX_API FMX_CurrentEnvCall currentEnvCallback();

// Makes `env` the current environment of this thread while it lives (one function call).
class ScopedCurrentEnvironment {
public:
    FMX_API explicit ScopedCurrentEnvironment(Environment& env);
    FMX_API ~ScopedCurrentEnvironment();
    ScopedCurrentEnvironment(const ScopedCurrentEnvironment&) = delete;
    ScopedCurrentEnvironment& operator=(const ScopedCurrentEnvironment&) = delete;

private:
    Environment* previous_;
};

// Installs `listener` while it lives; the listener installed last (and still alive) gets the
// calls. Calls are serialised, and the destructor waits for a call in progress.
class ScopedScriptListener {
public:
    FMX_API explicit ScopedScriptListener(ScriptListener listener);
    FMX_API ~ScopedScriptListener();
    ScopedScriptListener(const ScopedScriptListener&) = delete;
    ScopedScriptListener& operator=(const ScopedScriptListener&) = delete;

private:
    ScriptListener listener_;
};

}  // namespace fmxhost
