// Private side of the SDK stand-in: the structs behind the opaque fmx types, the conversion
// of exceptions into the error record, and the text helpers shared by the sources.
#pragma once

#include <fmx/fmx.h>
#include <fmx/fmx_host.h>

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fmxsdk {

struct TextImpl {
    std::u16string s;
};

// A value's locale: how the text of a number is written and read.
struct LocaleImpl {
    std::string name = "en_US";
    char16_t decimalMark = u'.';
};

// The locale new values get: the host's value locale of the moment.
LocaleImpl currentLocale();

struct FixPtImpl {
    double value = 0;  // fractions included, as the host's numbers hold them
};

struct DataImpl {
    TextImpl text;
    LocaleImpl locale = currentLocale();
    fmx::int32 nativeType = fmx::Data::kDTText;
    // A number value's number; for a text value, the text read as a number when asked for.
    mutable FixPtImpl number;
};

// The text of `value` in `locale`: plain decimal, shortest form that reads back the same,
// with the locale's decimal mark.
std::u16string numberText(double value, const LocaleImpl& locale);
// The number a text stands for in `locale` (its leading number, 0 when it has none), as the
// host reads a text value as a number.
double textNumber(std::u16string_view text, const LocaleImpl& locale);

struct DataVectImpl {
    std::vector<DataImpl> items;
};

struct ExprEnvImpl {
    fmxhost::Environment* host = nullptr;
};

struct QuadCharImpl {
    char c[4] = {};
};

// The private struct behind an fmx handle; a null handle is a failure of the call.
template <class Impl, class T>
auto& impl(T* p) {
    if (!p) throw std::invalid_argument("null host object");
    if constexpr (std::is_const_v<T>)
        return *reinterpret_cast<const Impl*>(p);
    else
        return *reinterpret_cast<Impl*>(p);
}

template <class T, class Impl>
T* handle(Impl* p) {
    return reinterpret_cast<T*>(p);
}

// Runs `f` and turns whatever it throws into the error record, as every FM_ call must: nothing
// may unwind into the plug-in's C-style calls.
template <class R, class F>
R guard(fmx::_fmxcpt& x, R fallback, F&& f) noexcept {
    try {
        x.m_code = fmx::_fmxcpt::kNoErr;
        return f();
    } catch (const std::bad_alloc&) {
        x.m_code = fmx::_fmxcpt::kBadAlloc;
    } catch (...) {
        x.m_code = fmx::_fmxcpt::kUnknown;
    }
    return fallback;
}

template <class F>
void guard(fmx::_fmxcpt& x, F&& f) noexcept {
    guard(x, 0, [&] { f(); return 0; });
}

// Encoding 0 is the host platform's default 8-bit encoding (Mac Roman, as on the host this
// stands in for), 1 is UTF-8; anything else is refused.
void checkEncoding(fmx::int32 encoding);
// Bytes of `encoding` to UTF-16 and back. Characters Mac Roman lacks become "?", one per
// character (a surrogate pair is one character).
std::u16string decode(std::string_view bytes, fmx::int32 encoding);
std::string encode(std::u16string_view text, fmx::int32 encoding);

// Lowercase of one UTF-16 code unit (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, ...);
// keeps the length, so positions in a lowercased text match the original.
char16_t lowerUnit(char16_t c);
std::u16string lowercase(std::u16string_view s);

}  // namespace fmxsdk
