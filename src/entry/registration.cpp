/*
 * Registers the table's calculation functions and script steps with the host and takes them back
 * again. RegisterExternalFunctions walks the rows in order, registering the function and then its
 * step, and undoes its own work when the host refuses or throws. UnRegisterExternalFunctions walks
 * the same rows backwards. Names and prototypes come out of the table through Do_GetString, keyed
 * by string id, and function and step share one implementation, which tells them apart by the id
 * it is called with.
 */
#include "entry/registration.h"

#include "functions/functions.h"
#include "host/plugin_globals.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// clang-format off
constexpr std::array<PluginFunction, 9> kFunctions{{
    {1, "Phidget_Version( { versionFormat } )", 0, 1, Phidget_Version,
     "Phidget Version",
     ""},
    {2, "Phidget_Read( device ; valueID { ; index { ; extra } } )", 2, 6, Phidget_Read,
     "Phidget Read",
     ""},
    {3, "Phidget_Write( device ; valueID ; data { ; index { ; tagProtocol { ; tagLocking } } } )", 0, -1, Phidget_Write,
     "Phidget Write",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="device" showinline="true"/> <parameter id="1" type="calc" label="valueID" showinline="true"/> <parameter id="2" type="calc" label="data" showinline="true"/><parameter id="3" type="calc" label="index"/><parameter id="4" type="calc" label="tagProtocol"/><parameter id="5" type="calc" label="tagLocking"/></pluginstep>)"},
    {4, "Phidget_SetScriptEvent( device ; event/time ; scriptName { ; index { ; changeAmount { ; threshold } } } )", 0, -1, Phidget_SetScriptEvent,
     "Phidget SetScriptEvent",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="device" showinline="true"/> <parameter id="1" type="calc" label="event/time" showinline="true"/> <parameter id="2" type="calc" label="scriptName" showinline="true"/><parameter id="3" type="calc" label="index"/><parameter id="4" type="calc" label="changeAmount"/><parameter id="5" type="calc" label="threshold"/></pluginstep>)"},
    {5, "Phidget_Get( what { ; device ; index } )", 0, -1, Phidget_Get,
     "Phidget Get",
     ""},
    {6, "Phidget_Set( what ; value { ; device  ; index } )", 0, -1, Phidget_Set,
     "Phidget Set",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="what" showinline="true"/> <parameter id="1" type="calc" label="value" showinline="true"/> <parameter id="2" type="calc" label="device" showinline="true"/><parameter id="3" type="calc" label="index" showinline="true"/></pluginstep>)"},
    {7, "Phidget_Connect( address ; password {; port })", 1, 3, Phidget_Connect,
     "Phidget Connect",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="address" showinline="true"/> <parameter id="1" type="calc" label="password" showinline="true"/> <parameter id="2" type="calc" label="port"/></pluginstep>)"},
    {8, "Phidget_Disconnect( address )", 1, -1, Phidget_Disconnect,
     "Phidget Disconnect",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="address" showinline="true"/> </pluginstep>)"},
    {10, "Phidget_SetServerEvent( login; password; device ; event/time ; eventType ; layoutName ; tableName/scriptName {; fields/parameters { ; index { ; changeAmount { ; threshold } } } } )", 7, -1, Phidget_SetServerEvent,
     "Phidget SetServerEvent",
     R"(<pluginstep> <parameter type="target" label="Result"/> <parameter id="0" type="calc" label="login" showinline="true"/> <parameter id="1" type="calc" label="password" showinline="true"/> <parameter id="2" type="calc" label="event/time" showinline="true"/><parameter id="3" type="calc" label="eventType" showinlin="true"/><parameter id="4" type="calc" label="layoutName" showinlin="true"/><parameter id="5" type="calc" label="tableName/scriptName" showinlin="true"/><parameter id="6" type="calc" label="fields/parameters"/><parameter id="7" type="calc" label="index"/><parameter id="8" type="calc" label="changeAmount"/><parameter id="9" type="calc" label="threshold"/></pluginstep>)"},

}};
// clang-format on

fmx::QuadCharUniquePtr PluginId() { return fmx::QuadCharUniquePtr('Q', 'z', 'r', 'm'); }

// The offset keeps step ids apart from function ids. IsScriptStepId takes any id above the offset
// for a step, so a row's id must be positive and the sum must fit 16 bits.
fmx::int16 StepId(const PluginFunction& f) { return static_cast<fmx::int16>(f.id + kScriptStepIdOffset); }

// Withdrawal during a rollback or shutdown: the host's answer does not matter, and one failing
// call must not leave the rest registered.
template <class Call>
void Withdraw(Call call) noexcept {
    // Withdraw is noexcept, so an exception that got past this handler would end the host process.
    try {
        call();
    } catch (...) {
    }
}

// Each call has its own Withdraw, so a throw while removing the function still lets the step be
// removed. The step is asked for even where the row has an empty definition and none was
// registered, as with id 1.
void WithdrawPair(const PluginFunction& f) noexcept {
    Withdraw([&] { UnRegisterExternalFunction(f.id); });
    Withdraw([&] { UnregisterCustomScriptStep(StepId(f)); });
}

}  // namespace

// The span points at the constant table itself, which lives as long as the module, so callers may
// keep it.
std::span<const PluginFunction> PluginFunctions() { return kFunctions; }

// The counter and the flag are declared outside the try block so that the rollback sees how far
// the loop came, whether it ended by a refusal or by an exception.
bool RegisterExternalFunctions(int sdkVersion) {
    std::size_t done = 0;             // pairs fully registered
    bool functionOfNextPair = false;  // the function of pair `done` is registered, its step not yet
    bool refused = false;
    try {
        for (; done < kFunctions.size(); ++done) {
            const PluginFunction& f = kFunctions[done];
            // A refusal here leaves the flag false, so the rollback starts with the row before
            // this one.
            if (RegisterExternalFunction(f.id, f.minArgs, f.maxArgs, kFunctionFlags, f.implementation) != 0) {
                refused = true;
                break;
            }
            functionOfNextPair = true;
            // Also 0 when the row has no step or the host is too old for steps; the pair then
            // counts as complete and the loop goes on.
            if (RegisterCustomScriptStep(sdkVersion, StepId(f), f.stepName, f.stepDefinition, "",
                                         f.implementation) != 0) {
                refused = true;
                break;
            }
            functionOfNextPair = false;
        }
    } catch (...) {
        refused = true;  // a host SDK failure: undo as for a refusal
    }
    // If the step of id 4 is refused, `done` is 3 and the flag is set: function 4 is withdrawn
    // alone, then the pairs 3, 2 and 1. The decrement comes before the indexing because `done` is
    // one past the last complete pair.
    if (!refused) return true;
    // A function whose step was refused must go too: a plug-in that failed to start may not
    // leave anything the host could still call.
    if (functionOfNextPair) Withdraw([&] { UnRegisterExternalFunction(kFunctions[done].id); });
    while (done > 0) WithdrawPair(kFunctions[--done]);
    return false;
}

void UnRegisterExternalFunctions() {
    // Keeps no record of what was registered; it asks for each row's removal whatever happened at
    // initialisation.
    for (auto it = kFunctions.rbegin(); it != kFunctions.rend(); ++it) WithdrawPair(*it);
}

fmx::errcode RegisterExternalFunction(fmx::int16 id, fmx::int16 minArgs, fmx::int16 maxArgs, fmx::uint32 flags,
                                      fmx::ExtPluginType implementation) {
    const auto stringId = static_cast<fmx::uint32>(id + kFunctionStringIdOffset);
    fmx::TextUniquePtr name;
    fmx::TextUniquePtr prototype;
    // The same string id gives both texts: for id 2, "Phidget_Read" as the name and the whole line
    // with its parameters as the prototype.
    Do_GetString(stringId, *name, true);
    Do_GetString(stringId, *prototype, false);
    return fmx::ExprEnv::RegisterExternalFunction(*PluginId(), id, *name, *prototype, minArgs, maxArgs, flags,
                                                  implementation);
}

fmx::errcode UnRegisterExternalFunction(fmx::int16 id) {
    return fmx::ExprEnv::UnRegisterExternalFunction(*PluginId(), id);
}

fmx::errcode RegisterCustomScriptStep(int hostSdkVersion, fmx::int16 stepId, const std::string& name,
                                      const std::string& definition, const std::string& description,
                                      fmx::ExtPluginType implementation) {
    // Returning 0 means success to the caller. Any other value would make
    // RegisterExternalFunctions roll everything back, so a row without a step would keep the
    // plug-in from starting.
    if (hostSdkVersion < kFirstSdkVersionWithScriptSteps || name.empty() || definition.empty()) return 0;
    fmx::TextUniquePtr nameText;
    fmx::TextUniquePtr definitionText;
    fmx::TextUniquePtr descriptionText;
    nameText->Assign(name.c_str(), fmx::Text::kEncoding_UTF8);
    definitionText->Assign(definition.c_str(), fmx::Text::kEncoding_UTF8);
    descriptionText->Assign(description.c_str(), fmx::Text::kEncoding_UTF8);
    return fmx::ExprEnv::RegisterScriptStep(*PluginId(), stepId, *nameText, *definitionText, *descriptionText,
                                            kScriptStepFlags, implementation);
}

fmx::errcode UnregisterCustomScriptStep(fmx::int16 stepId) {
    // Needs the id that StepId gives, not the row's own id, which names the calculation function.
    return fmx::ExprEnv::UnRegisterScriptStep(*PluginId(), stepId);
}

void Do_GetString(fmx::uint32 stringId, fmx::Text& out, bool nameOnly) {
    const char* text = "ERROR";
    // Searched by id rather than indexed, because the ids have a gap: id 10 is the ninth row.
    const auto row = std::find_if(kFunctions.begin(), kFunctions.end(), [&](const PluginFunction& f) {
        return static_cast<fmx::uint32>(f.id + kFunctionStringIdOffset) == stringId;
    });
    if (row != kFunctions.end())
        text = row->prototype;
    else if (stringId >= 111 && stringId <= 113)
        text = "";

    // Passed through a fixed buffer of UTF-16 code units, always zero-terminated.
    constexpr fmx::uint32 kBufferUnits = 1024;
    // Zeroed at the start, and at most 1023 units are copied in, so the last one stays zero.
    // AssignUnicode is given no length and relies on that terminator. A longer text is cut: 1500
    // units would become 1023.
    std::array<fmx::unichar16, kBufferUnits> buffer{};
    fmx::TextUniquePtr source;
    source->Assign(text, fmx::Text::kEncoding_UTF8);
    const fmx::uint32 units = std::min(source->GetSize(), kBufferUnits - 1);
    if (units > 0) source->GetUnicode(buffer.data(), 0, units);
    out.AssignUnicode(buffer.data());

    // Cuts from the first parenthesis to the end, so "Phidget_Connect( address ..." is cut at
    // position 15 and leaves "Phidget_Connect". A text without one, such as "ERROR" or the empty
    // text, stays whole.
    if (nameOnly) {
        fmx::TextUniquePtr paren;
        paren->Assign("(", fmx::Text::kEncoding_UTF8);
        const fmx::uint32 at = out.Find(*paren, 0);
        if (at != fmx::Text::kSize_Invalid) out.DeleteText(at, fmx::Text::kSize_End);
    }
}
