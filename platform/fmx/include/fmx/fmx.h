// The host's plug-in interface as a plug-in sees it: fmx value types, the FM_ operations
// on them, the extern-call record handed to FMExternCallProc, and the start-script call.
// This is our own small stand-in for the host SDK; its shape follows what a plug-in written
// for the real SDK expects, so the real SDK can replace it at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__GNUC__)
#define FMX_API __attribute__((visibility("default")))
#else
#define FMX_API
#endif

namespace fmx {

using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using uchar = unsigned char;
using unichar16 = char16_t;
using ptrtype = std::uintptr_t;
using errcode = int16;

// Error record of every FM_ call. Check() turns a failure into the standard exceptions.
struct _fmxcpt {
    enum { kNoErr = 0, kBadAlloc = 1, kUnknown = 2 };
    int32 m_code = kNoErr;
    void Check() const {
        if (m_code == kBadAlloc) throw std::bad_alloc();
        if (m_code != kNoErr) throw std::runtime_error("host SDK error");
    }
};

class Text;
class Data;
class DataVect;
class ExprEnv;
class FixPt;
class QuadChar;
class Locale;

// Text encodings for Assign and GetBytes: 0 the host platform's default 8-bit encoding (Mac
// Roman here; characters it lacks are read back as "?"), 1 UTF-8.
enum { kEncoding_Native = 0, kEncoding_UTF8 = 1 };
// Native type of a value for Data::SetAsText.
enum { kDTText = 1 };
constexpr uint32 kSize_Invalid = 0xFFFFFFFFu;
constexpr uint32 kSize_End = 0xFFFFFFFFu;

}  // namespace fmx

// Every calculation function and script step has this signature.
using ExtPluginType = fmx::errcode (*)(fmx::int16 functionId, const fmx::ExprEnv& env,
                                       const fmx::DataVect& parms, fmx::Data& result);

extern "C" {
// Text
FMX_API fmx::Text* FM_Text_Constructor1(fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_Delete(fmx::Text* self, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_Assign(fmx::Text* self, const char* s, fmx::int32 encoding, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_AssignUnicode(fmx::Text* self, const fmx::unichar16* s, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::uint32 FM_Text_GetSize(const fmx::Text* self, fmx::_fmxcpt& x) noexcept;
// Copies `size` code units from `position` (clipped to the text) into buffer; adds no terminator.
FMX_API void FM_Text_GetUnicode(const fmx::Text* self, fmx::unichar16* buffer, fmx::uint32 position,
                                fmx::uint32 size, fmx::_fmxcpt& x) noexcept;
// Converts code units [position, position+size) to 8-bit text in `encoding`, writing at most
// buffersize-1 bytes and a terminating zero.
FMX_API void FM_Text_GetBytes(const fmx::Text* self, char* buffer, fmx::uint32 buffersize, fmx::uint32 position,
                              fmx::uint32 size, fmx::int32 encoding, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_AppendText(fmx::Text* self, const fmx::Text* other, fmx::uint32 position, fmx::uint32 size,
                                fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_InsertText(fmx::Text* self, const fmx::Text* other, fmx::uint32 position,
                                fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_DeleteText(fmx::Text* self, fmx::uint32 position, fmx::uint32 size, fmx::_fmxcpt& x) noexcept;
// Position of the first occurrence at or after `position`, or kSize_Invalid.
FMX_API fmx::uint32 FM_Text_Find(const fmx::Text* self, const fmx::Text* other, fmx::uint32 position,
                                 fmx::_fmxcpt& x) noexcept;
FMX_API fmx::uint32 FM_Text_FindIgnoringCase(const fmx::Text* self, const fmx::Text* other, fmx::uint32 position,
                                             fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_Lowercase(fmx::Text* self, fmx::_fmxcpt& x) noexcept;
FMX_API bool FM_Text_operatorEQ(const fmx::Text* self, const fmx::Text* other, fmx::_fmxcpt& x) noexcept;

// Values
FMX_API fmx::Data* FM_Data_Constructor1(fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Data_Delete(fmx::Data* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Text* FM_Data_GetAsText(const fmx::Data* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Locale* FM_Data_GetLocale(const fmx::Data* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_Data_SetAsText(fmx::Data* self, const fmx::Text* text, const fmx::Locale* locale,
                                       fmx::int32 nativeType, fmx::_fmxcpt& x) noexcept;

// Argument vectors
FMX_API fmx::uint32 FM_DataVect_Size(const fmx::DataVect* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Text* FM_DataVect_AtAsText(const fmx::DataVect* self, fmx::uint32 position,
                                              fmx::_fmxcpt& x) noexcept;

// Evaluation environment and registration
FMX_API fmx::errcode FM_ExprEnv_Evaluate(const fmx::ExprEnv* self, const fmx::Text* expression, fmx::Data* result,
                                         fmx::_fmxcpt& x) noexcept;
FMX_API fmx::uint64 FM_ExprEnv_SessionID(const fmx::ExprEnv* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_RegisterExternalFunction(const fmx::QuadChar* pluginId, fmx::int16 functionId,
                                                         const fmx::Text* name, const fmx::Text* prototype,
                                                         fmx::int16 minArgs, fmx::int16 maxArgs,
                                                         fmx::uint32 compatibleFlags, ExtPluginType funcPtr,
                                                         fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_UnRegisterExternalFunction(const fmx::QuadChar* pluginId, fmx::int16 functionId,
                                                           fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_RegisterScriptStep(const fmx::QuadChar* pluginId, fmx::int16 scriptStepId,
                                                   const fmx::Text* name, const fmx::Text* definition,
                                                   const fmx::Text* description, fmx::uint32 compatibleFlags,
                                                   ExtPluginType funcPtr, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_UnRegisterScriptStep(const fmx::QuadChar* pluginId, fmx::int16 scriptStepId,
                                                     fmx::_fmxcpt& x) noexcept;

// Four-character codes and fixed-point numbers
FMX_API fmx::QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_QuadChar_Delete(fmx::QuadChar* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::FixPt* FM_FixPt_Constructor1(fmx::int32 value, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_FixPt_Delete(fmx::FixPt* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::int32 FM_FixPt_AsLong(const fmx::FixPt* self, fmx::_fmxcpt& x) noexcept;
}

namespace fmx {

// The C++ face of the types: no data of their own, every operation one FM_ call, failures
// raised through _fmxcpt::Check.
class Text {
public:
    void Assign(const char* s, int32 encoding = kEncoding_Native) {
        _fmxcpt x; FM_Text_Assign(this, s, encoding, x); x.Check();
    }
    void AssignUnicode(const unichar16* s) { _fmxcpt x; FM_Text_AssignUnicode(this, s, x); x.Check(); }
    uint32 GetSize() const { _fmxcpt x; auto r = FM_Text_GetSize(this, x); x.Check(); return r; }
    void GetUnicode(unichar16* buffer, uint32 position, uint32 size) const {
        _fmxcpt x; FM_Text_GetUnicode(this, buffer, position, size, x); x.Check();
    }
    void GetBytes(char* buffer, uint32 buffersize, uint32 position = 0, uint32 size = kSize_End,
                  int32 encoding = kEncoding_Native) const {
        _fmxcpt x; FM_Text_GetBytes(this, buffer, buffersize, position, size, encoding, x); x.Check();
    }
    void AppendText(const Text& other, uint32 position = 0, uint32 size = kSize_End) {
        _fmxcpt x; FM_Text_AppendText(this, &other, position, size, x); x.Check();
    }
    void InsertText(const Text& other, uint32 position) {
        _fmxcpt x; FM_Text_InsertText(this, &other, position, x); x.Check();
    }
    void DeleteText(uint32 position, uint32 size = kSize_End) {
        _fmxcpt x; FM_Text_DeleteText(this, position, size, x); x.Check();
    }
    uint32 Find(const Text& other, uint32 position) const {
        _fmxcpt x; auto r = FM_Text_Find(this, &other, position, x); x.Check(); return r;
    }
    uint32 FindIgnoringCase(const Text& other, uint32 position) const {
        _fmxcpt x; auto r = FM_Text_FindIgnoringCase(this, &other, position, x); x.Check(); return r;
    }
    void Lowercase() { _fmxcpt x; FM_Text_Lowercase(this, x); x.Check(); }
    bool operator==(const Text& other) const {
        _fmxcpt x; bool r = FM_Text_operatorEQ(this, &other, x); x.Check(); return r;
    }
    Text() = delete;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

class Locale {
public:
    Locale() = delete;
    Locale(const Locale&) = delete;
};

class Data {
public:
    const Text& GetAsText() const { _fmxcpt x; auto r = FM_Data_GetAsText(this, x); x.Check(); return *r; }
    const Locale& GetLocale() const { _fmxcpt x; auto r = FM_Data_GetLocale(this, x); x.Check(); return *r; }
    errcode SetAsText(const Text& text, const Locale& locale, int32 nativeType = kDTText) {
        _fmxcpt x; auto r = FM_Data_SetAsText(this, &text, &locale, nativeType, x); x.Check(); return r;
    }
    Data() = delete;
    Data(const Data&) = delete;
};

class DataVect {
public:
    uint32 Size() const { _fmxcpt x; auto r = FM_DataVect_Size(this, x); x.Check(); return r; }
    const Text& AtAsText(uint32 position) const {
        _fmxcpt x; auto r = FM_DataVect_AtAsText(this, position, x); x.Check(); return *r;
    }
    DataVect() = delete;
    DataVect(const DataVect&) = delete;
};

class QuadChar {
public:
    QuadChar() = delete;
    QuadChar(const QuadChar&) = delete;
};

class FixPt {
public:
    int32 AsLong() const { _fmxcpt x; auto r = FM_FixPt_AsLong(this, x); x.Check(); return r; }
    FixPt() = delete;
    FixPt(const FixPt&) = delete;
};

class ExprEnv {
public:
    errcode Evaluate(const Text& expression, Data& result) const {
        _fmxcpt x; auto r = FM_ExprEnv_Evaluate(this, &expression, &result, x); x.Check(); return r;
    }
    uint64 SessionID() const { _fmxcpt x; auto r = FM_ExprEnv_SessionID(this, x); x.Check(); return r; }
    static errcode RegisterExternalFunction(const QuadChar& pluginId, int16 functionId, const Text& name,
                                            const Text& prototype, int16 minArgs, int16 maxArgs,
                                            uint32 compatibleFlags, ExtPluginType funcPtr) {
        _fmxcpt x;
        auto r = FM_ExprEnv_RegisterExternalFunction(&pluginId, functionId, &name, &prototype, minArgs, maxArgs,
                                                     compatibleFlags, funcPtr, x);
        x.Check();
        return r;
    }
    static errcode UnRegisterExternalFunction(const QuadChar& pluginId, int16 functionId) {
        _fmxcpt x; auto r = FM_ExprEnv_UnRegisterExternalFunction(&pluginId, functionId, x); x.Check(); return r;
    }
    static errcode RegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId, const Text& name,
                                      const Text& definition, const Text& description, uint32 compatibleFlags,
                                      ExtPluginType funcPtr) {
        _fmxcpt x;
        auto r = FM_ExprEnv_RegisterScriptStep(&pluginId, scriptStepId, &name, &definition, &description,
                                               compatibleFlags, funcPtr, x);
        x.Check();
        return r;
    }
    static errcode UnRegisterScriptStep(const QuadChar& pluginId, int16 scriptStepId) {
        _fmxcpt x; auto r = FM_ExprEnv_UnRegisterScriptStep(&pluginId, scriptStepId, x); x.Check(); return r;
    }
    ExprEnv() = delete;
    ExprEnv(const ExprEnv&) = delete;
};

// Owning pointers: construct through the SDK, delete through the SDK, on every path.
namespace detail {
template <class T, void (*Del)(T*, _fmxcpt&) noexcept>
struct Deleter {
    void operator()(T* p) const noexcept { _fmxcpt x; Del(p, x); }
};
}  // namespace detail

class TextUniquePtr : public std::unique_ptr<Text, detail::Deleter<Text, FM_Text_Delete>> {
public:
    TextUniquePtr() {
        _fmxcpt x; reset(FM_Text_Constructor1(x)); x.Check();
    }
};

class DataUniquePtr : public std::unique_ptr<Data, detail::Deleter<Data, FM_Data_Delete>> {
public:
    DataUniquePtr() {
        _fmxcpt x; reset(FM_Data_Constructor1(x)); x.Check();
    }
};

class QuadCharUniquePtr : public std::unique_ptr<QuadChar, detail::Deleter<QuadChar, FM_QuadChar_Delete>> {
public:
    QuadCharUniquePtr(char c0, char c1, char c2, char c3) {
        _fmxcpt x; reset(FM_QuadChar_Constructor2(c0, c1, c2, c3, x)); x.Check();
    }
};

class FixPtUniquePtr : public std::unique_ptr<FixPt, detail::Deleter<FixPt, FM_FixPt_Delete>> {
public:
    explicit FixPtUniquePtr(int32 value = 0) {
        _fmxcpt x; reset(FM_FixPt_Constructor1(value, x)); x.Check();
    }
};

}  // namespace fmx

// ---- The extern-call record ----

// Lifecycle messages (call kind).
enum : fmx::uchar {
    kFMXT_Init = 0,
    kFMXT_Idle = 1,
    kFMXT_Shutdown = 4,
    kFMXT_DoAppPreferences = 5,
    kFMXT_GetString = 7,
};
// Idle levels (parameter 1 of an idle call).
enum : fmx::uchar {
    kFMXT_UserIdle = 0,
    kFMXT_UserNotIdle = 1,
    kFMXT_ScriptPaused = 2,
    kFMXT_ScriptRunning = 3,
    kFMXT_Unsafe = 4,
};
// String selectors (parameter 1 of a get-string call).
enum : fmx::uchar {
    kFMXT_NameStr = 128,
    kFMXT_AppConfigStr = 129,
    kFMXT_OptionsStr = 131,
};
// Answers to initialise.
enum : fmx::int32 { kCurrentExtnVersion = 65, kBadExtnVersion = -1, kDoNotEnable = -2 };

// The host's start-script callback: runs script `scriptName` of file `fileName` with a parameter.
using FMX_StartScriptCall = fmx::errcode (*)(const fmx::Text* fileName, const fmx::Text* scriptName,
                                             fmx::uchar control, const fmx::Data* parameter);

struct FMX_ExternCallStruct {
    fmx::int16 extnVersion;   // host SDK version
    fmx::uchar whichCall;     // lifecycle message
    fmx::uchar parm1;         // idle level, or string selector
    fmx::ptrtype parm2;       // at initialise: host application version (UTF-16, zero-terminated)
    fmx::ptrtype parm3;       // for get-string: capacity of the result buffer in UTF-16 code units
    fmx::ptrtype result;      // initialise answer, or address of the UTF-16 result buffer
    FMX_StartScriptCall cStartScript;
};
using FMX_ExternCallPtr = FMX_ExternCallStruct*;

extern "C" {
using FMX_ExternCallProc = void (*)(FMX_ExternCallPtr pb);
}
