// What a plug-in and a host must agree on, read from one set of host headers: widths, the
// layouts of the extern-call record and of the error record, the message and selector values,
// what Check() throws, and which FM_ functions are declared non-throwing. Compiled once against
// our headers and once against the SDK's (the two sets cannot share a translation unit); the
// build names the function after the set (LAYOUT_PROBE_NAME).
#include "layout_probe.h"

#include <fmx/fmx.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace {

// 0: Check() returned, 1: it threw std::bad_alloc, 2: exactly std::exception, 3: anything else.
long long checkOutcome(int code) {
    fmx::_fmxcpt x;
    // The code is set directly on a default-constructed object, so the outcome depends on how
    // Check() treats this code and not on a failing host call.
    x.m_code = code;
    try {
        x.Check();
        return 0;
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, which is a base of
        // std::bad_alloc and would catch it first, turning outcome 1 into 3.
        return 1;
    } catch (const std::exception& e) {
        // typeid on a reference to a polymorphic type gives the type of the object really thrown.
        // A std::runtime_error would therefore give 3 and not 2, although the same handler catches
        // it.
        return typeid(e) == typeid(std::exception) ? 2 : 3;
    }
}

}  // namespace

// Makes two rows for a field: FIELD(parm1) gives "record.parm1" with its offset and
// "record.parm1.size" with its width. Both are needed, because padding can leave every offset
// unchanged when a field becomes narrower or wider. The expansion has no comma at its end, so the
// table supplies it.
#define FIELD(f) {"record." #f, static_cast<long long>(offsetof(FMX_ExternCallStruct, f))}, \
                 {"record." #f ".size", static_cast<long long>(sizeof(FMX_ExternCallStruct::f))}
#define SIZE(t) {"sizeof " #t, static_cast<long long>(sizeof(t))}
// The # operator takes the argument as spelled, even if it is itself a macro. The label is thus
// the same under both header sets and only the number can differ.
#define VALUE(v) {#v, static_cast<long long>(v)}
// The operand of noexcept is never evaluated, so no FM_ function is called and the null arguments
// are harmless. The row is 1 if the whole call expression cannot throw, and 0 otherwise. That
// includes converting the arguments, so a conversion that may throw would also give 0.
#define NOEXCEPT(name, ...) {"noexcept " #name, static_cast<long long>(noexcept(name(__VA_ARGS__)))}

// The same source yields the same labels in the same order in both builds, so the two tables can
// be compared row by row. The two builds need different function names to be linked into one
// program.
LayoutTable LAYOUT_PROBE_NAME() {
    using fmx::_fmxcpt;
    // Serves twice: its m_vers and m_code rows show what the default constructor sets, and it is
    // the error argument in the noexcept rows. Those calls are not evaluated, so they cannot
    // change the values being read.
    fmx::_fmxcpt fresh;
    // A const void* does not convert implicitly to void*, so the calls given self compile only
    // where the object parameter accepts a pointer to const.
    const void* self = nullptr;
    // A typed null gives the registration calls an argument of the real callback type without
    // needing a function to register.
    const fmx::ExtPluginType fn = nullptr;
    // Widths alone cannot tell int16 from uint16, so the "signed" rows cast -1 to the type. A
    // signed type keeps it below zero and gives 1, while an unsigned 16-bit type wraps it to 65535
    // and gives 0. The checkOutcome rows do run Check(). The std::declval arguments supply
    // references without any object, which is allowed only because noexcept leaves its operand
    // unevaluated.
    return {
        SIZE(fmx::uchar), SIZE(fmx::int16), SIZE(fmx::uint16), SIZE(fmx::int32), SIZE(fmx::uint32),
        SIZE(fmx::int64), SIZE(fmx::uint64), SIZE(fmx::ptrtype), SIZE(fmx::unusedid), SIZE(fmx::errcode),
        SIZE(fmx::unichar16), SIZE(FMX_Boolean),
        {"signed fmx::int16", static_cast<fmx::int16>(-1) < 0}, {"signed fmx::unichar16", static_cast<fmx::unichar16>(-1) < 0},
        {"signed fmx::errcode", static_cast<fmx::errcode>(-1) < 0}, {"signed fmx::ptrtype", static_cast<fmx::ptrtype>(-1) < 0},

        SIZE(FMX_ExternCallStruct), FIELD(extnVersion), FIELD(unusedID), FIELD(entryPoint), FIELD(unusedFlag),
        FIELD(whichCall), FIELD(unsafeCalls), FIELD(parm1), FIELD(parm2), FIELD(parm3), FIELD(instanceID),
        FIELD(result), FIELD(unused), FIELD(cStartScript), FIELD(cCurrentEnv),

        SIZE(fmx::_fmxcpt), {"_fmxcpt.m_vers", static_cast<long long>(offsetof(_fmxcpt, m_vers))},
        {"_fmxcpt.m_code", static_cast<long long>(offsetof(_fmxcpt, m_code))},
        {"_fmxcpt() m_vers", fresh.m_vers}, {"_fmxcpt() m_code", fresh.m_code},
        VALUE(_fmxcpt::kNoErr), VALUE(_fmxcpt::kBadAlloc), VALUE(_fmxcpt::kUnknown),
        {"Check() kNoErr", checkOutcome(_fmxcpt::kNoErr)}, {"Check() kBadAlloc", checkOutcome(_fmxcpt::kBadAlloc)},
        {"Check() kUnknown", checkOutcome(_fmxcpt::kUnknown)}, {"Check() 3", checkOutcome(3)},
        {"Check() -1", checkOutcome(-1)},

        VALUE(kFMXT_Init), VALUE(kFMXT_Idle), VALUE(kFMXT_Shutdown), VALUE(kFMXT_DoAppPreferences),
        VALUE(kFMXT_GetString), VALUE(kFMXT_SessionShutdown), VALUE(kFMXT_FileShutdown), VALUE(kFMXT_SchemaChange),
        VALUE(kFMXT_UserIdle), VALUE(kFMXT_UserNotIdle), VALUE(kFMXT_ScriptPaused), VALUE(kFMXT_ScriptRunning),
        VALUE(kFMXT_Unsafe), VALUE(kFMXT_NameStr), VALUE(kFMXT_AppConfigStr), VALUE(kFMXT_OptionsStr),
        VALUE(kFMXT_HelpURLStr), VALUE(kFMXT_Halt), VALUE(kFMXT_Exit), VALUE(kFMXT_Resume), VALUE(kFMXT_Pause),
        VALUE(kBadExtnVersion), VALUE(kDoNotEnable), VALUE(kMinExtnVersion), VALUE(kMaxExtnVersion),
        VALUE(kCurrentExtnVersion),
        VALUE(fmx::Text::kEncoding_Native), VALUE(fmx::Text::kEncoding_UTF8), VALUE(fmx::Text::kSize_Invalid),
        VALUE(fmx::Text::kSize_End), VALUE(fmx::Data::kDTText), VALUE(fmx::FixPt::kDefltFixedPrecision),

        NOEXCEPT(FM_Text_Constructor1, fresh), NOEXCEPT(FM_Text_Delete, nullptr, fresh),
        NOEXCEPT(FM_Text_Assign, nullptr, "", 0, fresh), NOEXCEPT(FM_Text_AssignUnicode, nullptr, nullptr, fresh),
        NOEXCEPT(FM_Text_GetSize, self, fresh), NOEXCEPT(FM_Text_GetUnicode, self, nullptr, 0, 0, fresh),
        NOEXCEPT(FM_Text_GetBytes, self, nullptr, 0, 0, 0, 0, fresh),
        NOEXCEPT(FM_Text_AppendText, nullptr, std::declval<const fmx::Text&>(), 0, 0, fresh),
        NOEXCEPT(FM_Text_InsertText, nullptr, std::declval<const fmx::Text&>(), 0, fresh),
        NOEXCEPT(FM_Text_DeleteText, nullptr, 0, 0, fresh),
        NOEXCEPT(FM_Text_Find, self, std::declval<const fmx::Text&>(), 0, fresh),
        NOEXCEPT(FM_Text_FindIgnoringCase, self, std::declval<const fmx::Text&>(), 0, fresh),
        NOEXCEPT(FM_Text_Lowercase, self, fresh), NOEXCEPT(FM_Text_operatorEQ, self, std::declval<const fmx::Text&>(), fresh),
        NOEXCEPT(FM_Data_Constructor1, fresh), NOEXCEPT(FM_Data_Delete, nullptr, fresh),
        NOEXCEPT(FM_Data_GetAsText, self, fresh), NOEXCEPT(FM_Data_GetLocale, self, fresh),
        NOEXCEPT(FM_Data_SetAsText, nullptr, std::declval<const fmx::Text&>(), std::declval<const fmx::Locale&>(), 0, fresh),
        NOEXCEPT(FM_Data_GetAsNumber, self, fresh), NOEXCEPT(FM_Data_GetNativeType, self, fresh),
        NOEXCEPT(FM_DataVect_Size, self, fresh), NOEXCEPT(FM_DataVect_AtAsText, self, 0, fresh),
        NOEXCEPT(FM_DataVect_At, self, 0, fresh), NOEXCEPT(FM_DataVect_AtAsNumber, self, 0, fresh),
        NOEXCEPT(FM_ExprEnv_Evaluate, self, std::declval<const fmx::Text&>(), std::declval<fmx::Data&>(), fresh),
        NOEXCEPT(FM_ExprEnv_SessionID, self, fresh), NOEXCEPT(FM_ExprEnv_FileID, self, fresh),
        NOEXCEPT(FM_ExprEnv_RegisterExternalFunction, std::declval<const fmx::QuadChar&>(), 0, std::declval<const fmx::Text&>(),
                 std::declval<const fmx::Text&>(), 0, 0, 0, fn, fresh),
        NOEXCEPT(FM_ExprEnv_UnRegisterExternalFunction, std::declval<const fmx::QuadChar&>(), 0, fresh),
        NOEXCEPT(FM_ExprEnv_RegisterScriptStep, std::declval<const fmx::QuadChar&>(), 0, std::declval<const fmx::Text&>(),
                 std::declval<const fmx::Text&>(), std::declval<const fmx::Text&>(), 0, fn, fresh),
        NOEXCEPT(FM_ExprEnv_UnRegisterScriptStep, std::declval<const fmx::QuadChar&>(), 0, fresh),
        NOEXCEPT(FM_QuadChar_Constructor2, 'a', 'b', 'c', 'd', fresh), NOEXCEPT(FM_QuadChar_Delete, nullptr, fresh),
        NOEXCEPT(FM_FixPt_Constructor1, 0, 16, fresh), NOEXCEPT(FM_FixPt_Delete, nullptr, fresh),
        NOEXCEPT(FM_FixPt_AsLong, self, fresh), NOEXCEPT(FM_FixPt_AsFloat, self, fresh),
        {"noexcept FMExternCallProc", noexcept(FMExternCallProc(nullptr))},
    };
}
