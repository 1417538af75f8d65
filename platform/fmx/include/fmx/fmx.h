// The host's plug-in interface as a plug-in sees it: fmx value types, the FM_ operations on
// them, the extern-call record handed to FMExternCallProc and its callbacks. This is our own
// stand-in for the host SDK, binary-compatible with it: the same type widths, the same record
// layouts, the same C functions with the same parameter lists and noexcept and throw() clauses.
// A build against the real SDK (ORVANTA_FM_SDK) replaces this header with the SDK's own.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>

#if defined(__GNUC__)
#define FMX_API __attribute__((visibility("default")))
#else
#define FMX_API
#endif

namespace fmx {

// The host's widths on 64-bit Linux, spelled as the host spells them: a plug-in's objects and
// the extern-call record are laid out with these.
typedef unsigned short uint16;
typedef short int16;
typedef unsigned char uchar;
typedef int int32;
typedef unsigned int uint32;
typedef long int64;
typedef unsigned long uint64;
typedef uint64 ptrtype;
typedef int32 unusedid;
typedef short errcode;
typedef unsigned short unichar16;

// Error record of every FM_ call: a layout version, then the failure code the host writes.
struct _fmxcpt {
    enum { kNoErr, kBadAlloc, kUnknown };
    _fmxcpt() : m_vers(1), m_code(kNoErr) {}
    // An allocation failure throws std::bad_alloc, an unknown failure a plain std::exception;
    // any other code is not a failure of the call.
    void Check() {
        if (m_code == kBadAlloc) throw std::bad_alloc();
        if (m_code == kUnknown) throw std::exception();
    }
    int32 m_vers;
    int32 m_code;
};

class Text;
class Data;
class DataVect;
class ExprEnv;
class FixPt;
class QuadChar;
class Locale;

// Every calculation function and script step has this signature.
typedef errcode (*ExtPluginType)(short functionId, const ExprEnv& env, const DataVect& parms, Data& result);

}  // namespace fmx

extern "C" {
// Text
FMX_API fmx::Text* FM_Text_Constructor1(fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_Delete(void* self, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_Assign(void* self, const char* s, fmx::int32 encoding, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_AssignUnicode(void* self, const fmx::uint16* s, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::uint32 FM_Text_GetSize(const void* self, fmx::_fmxcpt& x) noexcept;
// Copies `size` code units from `position` (clipped to the text) into buffer; adds no terminator.
FMX_API void FM_Text_GetUnicode(const void* self, fmx::uint16* buffer, fmx::uint32 position, fmx::uint32 size,
                                fmx::_fmxcpt& x) noexcept;
// Converts code units [position, position+size) to 8-bit text in `encoding`, writing at most
// buffersize-1 bytes and a terminating zero.
FMX_API void FM_Text_GetBytes(const void* self, char* buffer, fmx::uint32 buffersize, fmx::uint32 position,
                              fmx::uint32 size, fmx::int32 encoding, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_AppendText(void* self, const fmx::Text& other, fmx::uint32 position, fmx::uint32 size,
                                fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_InsertText(void* self, const fmx::Text& other, fmx::uint32 position, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Text_DeleteText(void* self, fmx::uint32 position, fmx::uint32 size, fmx::_fmxcpt& x) noexcept;
// Position of the first occurrence at or after `position`, or kSize_Invalid.
FMX_API fmx::uint32 FM_Text_Find(const void* self, const fmx::Text& other, fmx::uint32 position,
                                 fmx::_fmxcpt& x) noexcept;
FMX_API fmx::uint32 FM_Text_FindIgnoringCase(const void* self, const fmx::Text& other, fmx::uint32 position,
                                             fmx::_fmxcpt& x) noexcept;
// Takes a const self, as the host declares it, and lowercases the text all the same.
FMX_API void FM_Text_Lowercase(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API bool FM_Text_operatorEQ(const void* self, const fmx::Text& other, fmx::_fmxcpt& x) noexcept;

// Values
FMX_API fmx::Data* FM_Data_Constructor1(fmx::_fmxcpt& x) noexcept;
FMX_API void FM_Data_Delete(void* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Text* FM_Data_GetAsText(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Locale* FM_Data_GetLocale(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_Data_SetAsText(void* self, const fmx::Text& text, const fmx::Locale& locale,
                                       fmx::int32 nativeType, fmx::_fmxcpt& x) noexcept;
// The value as a number: a number value's own, a text value's text read in the value's locale.
FMX_API const fmx::FixPt* FM_Data_GetAsNumber(const void* self, fmx::_fmxcpt& x) noexcept;
// The host declares the answer const; the qualifier means nothing on a plain integer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
FMX_API const fmx::int32 FM_Data_GetNativeType(const void* self, fmx::_fmxcpt& x) noexcept;
#pragma GCC diagnostic pop

// Argument vectors
FMX_API fmx::uint32 FM_DataVect_Size(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Text* FM_DataVect_AtAsText(const void* self, fmx::uint32 position, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::Data* FM_DataVect_At(const void* self, fmx::uint32 position, fmx::_fmxcpt& x) noexcept;
FMX_API const fmx::FixPt* FM_DataVect_AtAsNumber(const void* self, fmx::uint32 position, fmx::_fmxcpt& x) noexcept;

// Evaluation environment and registration. The host declares the two script-step calls
// without a noexcept or throw() clause; they still report every failure through `x`.
FMX_API fmx::errcode FM_ExprEnv_Evaluate(const void* self, const fmx::Text& expression, fmx::Data& result,
                                         fmx::_fmxcpt& x) noexcept;
FMX_API fmx::ptrtype FM_ExprEnv_SessionID(const void* self, fmx::_fmxcpt& x) noexcept;
// The id of the calculation's file; like session ids, reused after the file is shut down.
FMX_API fmx::ptrtype FM_ExprEnv_FileID(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_RegisterExternalFunction(const fmx::QuadChar& pluginId, short functionId,
                                                         const fmx::Text& name, const fmx::Text& prototype,
                                                         short minArgs, short maxArgs, fmx::uint32 compatibleFlags,
                                                         fmx::ExtPluginType funcPtr, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_UnRegisterExternalFunction(const fmx::QuadChar& pluginId, short functionId,
                                                           fmx::_fmxcpt& x) noexcept;
FMX_API fmx::errcode FM_ExprEnv_RegisterScriptStep(const fmx::QuadChar& pluginId, short scriptStepId,
                                                   const fmx::Text& name, const fmx::Text& definition,
                                                   const fmx::Text& description, fmx::uint32 compatibleFlags,
                                                   fmx::ExtPluginType funcPtr, fmx::_fmxcpt& x);
FMX_API fmx::errcode FM_ExprEnv_UnRegisterScriptStep(const fmx::QuadChar& pluginId, short scriptStepId,
                                                     fmx::_fmxcpt& x);

// Four-character codes and fixed-point numbers
FMX_API fmx::QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_QuadChar_Delete(void* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::FixPt* FM_FixPt_Constructor1(fmx::int32 value, int precision, fmx::_fmxcpt& x) noexcept;
FMX_API void FM_FixPt_Delete(void* self, fmx::_fmxcpt& x) noexcept;
FMX_API fmx::int32 FM_FixPt_AsLong(const void* self, fmx::_fmxcpt& x) noexcept;
FMX_API double FM_FixPt_AsFloat(const void* self, fmx::_fmxcpt& x) noexcept;
}

namespace fmx {

// The C++ face of the types: no data of their own, every operation one FM_ call, failures
// raised through _fmxcpt::Check, deletion through the host.
class Text {
public:
    // 0 is the host platform's default 8-bit encoding (Mac Roman here; characters it lacks
    // are read back as "?"), 1 UTF-8.
    enum Encoding { kEncoding_Native, kEncoding_UTF8 };
    enum { kSize_Invalid = 0xFFFFFFFF, kSize_End = 0xFFFFFFFF };

    uint32 GetSize() const { _fmxcpt x; auto r = FM_Text_GetSize(this, x); x.Check(); return r; }
    void Assign(const char* s, Encoding encoding = kEncoding_Native) {
        _fmxcpt x; FM_Text_Assign(this, s, encoding, x); x.Check();
    }
    void AssignUnicode(const uint16* s) { _fmxcpt x; FM_Text_AssignUnicode(this, s, x); x.Check(); }
    void GetBytes(char* buffer, uint32 buffersize, uint32 position = 0, uint32 size = kSize_End,
                  Encoding encoding = kEncoding_Native) const {
        _fmxcpt x; FM_Text_GetBytes(this, buffer, buffersize, position, size, encoding, x); x.Check();
    }
    void GetUnicode(uint16* buffer, uint32 position, uint32 size) const {
        _fmxcpt x; FM_Text_GetUnicode(this, buffer, position, size, x); x.Check();
    }
    void AppendText(const Text& other, uint32 position = 0, uint32 size = kSize_End) {
        _fmxcpt x; FM_Text_AppendText(this, other, position, size, x); x.Check();
    }
    void InsertText(const Text& other, uint32 position) {
        _fmxcpt x; FM_Text_InsertText(this, other, position, x); x.Check();
    }
    void DeleteText(uint32 position, uint32 size = kSize_End) {
        _fmxcpt x; FM_Text_DeleteText(this, position, size, x); x.Check();
    }
    uint32 Find(const Text& other, uint32 position) const {
        _fmxcpt x; auto r = FM_Text_Find(this, other, position, x); x.Check(); return r;
    }
    uint32 FindIgnoringCase(const Text& other, uint32 position) const {
        _fmxcpt x; auto r = FM_Text_FindIgnoringCase(this, other, position, x); x.Check(); return r;
    }
    void Lowercase() { _fmxcpt x; FM_Text_Lowercase(this, x); x.Check(); }
    bool operator==(const Text& other) const {
        _fmxcpt x; bool r = FM_Text_operatorEQ(this, other, x); x.Check(); return r;
    }
    void operator delete(void* p) { _fmxcpt x; FM_Text_Delete(p, x); x.Check(); }

private:
    Text();
    Text(const Text&);
};

class TextUniquePtr : public std::unique_ptr<Text> {
public:
    TextUniquePtr() { _fmxcpt x; reset(FM_Text_Constructor1(x)); x.Check(); }
};

class Locale {
private:
    Locale();
    Locale(const Locale&);
};

class Data {
public:
    enum DataType { kDTInvalid, kDTText, kDTNumber, kDTDate, kDTTime, kDTTimeStamp, kDTBinary, kDTBoolean };

    const Text& GetAsText() const { _fmxcpt x; auto r = FM_Data_GetAsText(this, x); x.Check(); return *r; }
    const Locale& GetLocale() const { _fmxcpt x; auto r = FM_Data_GetLocale(this, x); x.Check(); return *r; }
    errcode SetAsText(const Text& text, const Locale& locale, const DataType nativeType = kDTText) {
        _fmxcpt x; auto r = FM_Data_SetAsText(this, text, locale, nativeType, x); x.Check(); return r;
    }
    const FixPt& GetAsNumber() const { _fmxcpt x; auto r = FM_Data_GetAsNumber(this, x); x.Check(); return *r; }
    DataType GetNativeType() const {
        _fmxcpt x; auto r = static_cast<DataType>(FM_Data_GetNativeType(this, x)); x.Check(); return r;
    }
    void operator delete(void* p) { _fmxcpt x; FM_Data_Delete(p, x); x.Check(); }

private:
    Data();
    Data(const Data&);
};

class DataUniquePtr : public std::unique_ptr<Data> {
public:
    DataUniquePtr() { _fmxcpt x; reset(FM_Data_Constructor1(x)); x.Check(); }
};

class DataVect {
public:
    uint32 Size() const { _fmxcpt x; auto r = FM_DataVect_Size(this, x); x.Check(); return r; }
    const Text& AtAsText(uint32 position) const {
        _fmxcpt x; auto r = FM_DataVect_AtAsText(this, position, x); x.Check(); return *r;
    }
    const Data& At(uint32 position) const {
        _fmxcpt x; auto r = FM_DataVect_At(this, position, x); x.Check(); return *r;
    }
    const FixPt& AtAsNumber(uint32 position) const {
        _fmxcpt x; auto r = FM_DataVect_AtAsNumber(this, position, x); x.Check(); return *r;
    }

private:
    DataVect();
    DataVect(const DataVect&);
};

class QuadChar {
public:
    void operator delete(void* p) { _fmxcpt x; FM_QuadChar_Delete(p, x); x.Check(); }

private:
    QuadChar();
    QuadChar(const QuadChar&);
};

class QuadCharUniquePtr : public std::unique_ptr<QuadChar> {
public:
    QuadCharUniquePtr(char c0, char c1, char c2, char c3) {
        _fmxcpt x; reset(FM_QuadChar_Constructor2(c0, c1, c2, c3, x)); x.Check();
    }
};

class FixPt {
public:
    enum { kDefltFixedPrecision = 16 };
    int32 AsLong() const { _fmxcpt x; auto r = FM_FixPt_AsLong(this, x); x.Check(); return r; }
    double AsFloat() const { _fmxcpt x; auto r = FM_FixPt_AsFloat(this, x); x.Check(); return r; }
    void operator delete(void* p) { _fmxcpt x; FM_FixPt_Delete(p, x); x.Check(); }

private:
    FixPt();
    FixPt(const FixPt&);
};

class FixPtUniquePtr : public std::unique_ptr<FixPt> {
public:
    FixPtUniquePtr(int32 value = 0, int precision = FixPt::kDefltFixedPrecision) {
        _fmxcpt x; reset(FM_FixPt_Constructor1(value, precision, x)); x.Check();
    }
};

class ExprEnv {
public:
    errcode Evaluate(const Text& expression, Data& result) const {
        _fmxcpt x; auto r = FM_ExprEnv_Evaluate(this, expression, result, x); x.Check(); return r;
    }
    ptrtype SessionID() const { _fmxcpt x; auto r = FM_ExprEnv_SessionID(this, x); x.Check(); return r; }
    ptrtype FileID() const { _fmxcpt x; auto r = FM_ExprEnv_FileID(this, x); x.Check(); return r; }
    static errcode RegisterExternalFunction(const QuadChar& pluginId, short functionId, const Text& name,
                                            const Text& prototype, short minArgs, short maxArgs,
                                            uint32 compatibleFlags, ExtPluginType funcPtr) {
        _fmxcpt x;
        auto r = FM_ExprEnv_RegisterExternalFunction(pluginId, functionId, name, prototype, minArgs, maxArgs,
                                                     compatibleFlags, funcPtr, x);
        x.Check();
        return r;
    }
    static errcode UnRegisterExternalFunction(const QuadChar& pluginId, short functionId) {
        _fmxcpt x; auto r = FM_ExprEnv_UnRegisterExternalFunction(pluginId, functionId, x); x.Check(); return r;
    }
    static errcode RegisterScriptStep(const QuadChar& pluginId, short scriptStepId, const Text& name,
                                      const Text& definition, const Text& description, uint32 compatibleFlags,
                                      ExtPluginType funcPtr) {
        _fmxcpt x;
        auto r = FM_ExprEnv_RegisterScriptStep(pluginId, scriptStepId, name, definition, description,
                                               compatibleFlags, funcPtr, x);
        x.Check();
        return r;
    }
    static errcode UnRegisterScriptStep(const QuadChar& pluginId, short scriptStepId) {
        _fmxcpt x; auto r = FM_ExprEnv_UnRegisterScriptStep(pluginId, scriptStepId, x); x.Check(); return r;
    }

private:
    ExprEnv();
    ExprEnv(const ExprEnv&);
};

}  // namespace fmx

// ---- The extern-call record ----

extern "C" {

typedef fmx::Text FMX_Text;
typedef fmx::Data FMX_Data;
typedef fmx::ExprEnv FMX_ExprEnv;
typedef fmx::uchar FMX_UChar;
typedef fmx::int16 FMX_Int16;
typedef fmx::uint16 FMX_UInt16;
typedef fmx::int32 FMX_Int32;
typedef fmx::uint32 FMX_UInt32;
typedef fmx::unichar16 FMX_Unichar;
typedef fmx::errcode FMX_ErrorCode;
typedef fmx::ptrtype FMX_PtrType;
typedef char FMX_Char;
typedef char FMX_Boolean;

// What the host does with the running script when a plug-in starts another.
typedef FMX_UChar FMX_ScriptControl;
enum { kFMXT_Halt, kFMXT_Exit, kFMXT_Resume, kFMXT_Pause };

// The host's start-script callback: runs script `scriptName` of file `fileName` with a parameter.
typedef FMX_ErrorCode (*FMX_StartScriptCall)(const FMX_Text* fileName, const FMX_Text* scriptName,
                                             FMX_ScriptControl control, const FMX_Data* parameter);
// The host's current-environment callback: points `env` at the calculation environment of the
// host's current context.
typedef FMX_ErrorCode (*FMX_CurrentEnvCall)(FMX_ExprEnv* env);

// Interface versions: the host announces its own in extnVersion; a plug-in answers initialise
// with the version it was written for, or one of the two refusals.
enum {
    kBadExtnVersion = -1,
    kDoNotEnable = -2,
    kCurrentExtnVersion = 77,
    kMinExtnVersion = 4,
    kMaxExtnVersion = 255
};

// Lifecycle messages (whichCall).
typedef FMX_UChar FMX_ExternCallSwitch;
enum {
    kFMXT_Init = 0,
    kFMXT_Idle = 1,
    kFMXT_Shutdown = 4,
    kFMXT_DoAppPreferences = 5,
    kFMXT_GetString = 7,
    kFMXT_SessionShutdown = 8,
    kFMXT_FileShutdown = 9,
    kFMXT_SchemaChange = 10
};

// String selectors (parameter 1 of a get-string call).
typedef FMX_UChar FMX_Strings;
enum { kFMXT_NameStr = 128, kFMXT_AppConfigStr = 129, kFMXT_OptionsStr = 131, kFMXT_HelpURLStr = 132 };

// Idle levels (parameter 1 of an idle call).
typedef FMX_UChar FMX_IdleLevel;
enum { kFMXT_UserIdle = 0, kFMXT_UserNotIdle = 1, kFMXT_ScriptPaused = 2, kFMXT_ScriptRunning = 3, kFMXT_Unsafe = 4 };

struct FMX_ExternCallStruct;
typedef struct FMX_ExternCallStruct* FMX_ExternCallPtr;
typedef void (*FMX_ExternCallProc)(FMX_ExternCallPtr);

// Packed, as the host lays it out.
struct FMX_ExternCallStruct {
    FMX_Int16 extnVersion;           // the host's interface version
    fmx::unusedid unusedID;          // -1
    FMX_ExternCallProc entryPoint;   // the plug-in's FMExternCallProc
    FMX_Boolean unusedFlag;          // 0
    FMX_ExternCallSwitch whichCall;  // lifecycle message
    FMX_Boolean unsafeCalls;         // set when the call is not on the host's main thread
    FMX_UChar parm1;                 // idle level, or string selector
    FMX_PtrType parm2;               // at initialise: host application version (UTF-16, zero-terminated)
    FMX_PtrType parm3;               // for get-string: capacity of the result buffer in UTF-16 code units
    FMX_PtrType instanceID;          // the host's id of the loaded plug-in
    FMX_PtrType result;              // initialise answer, or address of the UTF-16 result buffer
    FMX_PtrType unused;
    FMX_StartScriptCall cStartScript;
    FMX_CurrentEnvCall cCurrentEnv;
} __attribute__((packed));

// Defined by the plug-in: its entry point, and the record of the host's current call.
extern void FMExternCallProc(FMX_ExternCallPtr pb);
extern FMX_ExternCallPtr gFMX_ExternCallPtr;
}
