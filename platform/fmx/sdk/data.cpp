// FM_Data_*, FM_DataVect_*, FM_QuadChar_*, FM_FixPt_*: values with their locale, argument
// vectors, plug-in ids and fixed-point numbers.
#include "sdk_impl.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

using namespace fmxsdk;
using fmx::_fmxcpt;

namespace {

std::atomic<fmxhost::DecimalMark> g_decimalMark{fmxhost::DecimalMark::Point};

const DataImpl& itemAt(const void* vect, fmx::uint32 position) { return impl<DataVectImpl>(vect).items.at(position); }

const FixPtImpl& numberOf(const DataImpl& d) {
    if (d.nativeType != fmx::Data::kDTNumber) d.number.value = textNumber(d.text.s, d.locale);
    return d.number;
}

}  // namespace

namespace fmxsdk {

LocaleImpl currentLocale() {
    if (g_decimalMark.load() == fmxhost::DecimalMark::Comma) return LocaleImpl{"de_DE", u','};
    return LocaleImpl{};
}

std::u16string numberText(double value, const LocaleImpl& locale) {
    // The longest fixed text of a double is a sign, "0." and 340 digits (the smallest subnormal
    // needs 324 places, with its 17 significant digits): room for every one.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return u"?";
    std::u16string text;
    for (const char* p = buffer; p != r.ptr; ++p) text += *p == '.' ? locale.decimalMark : static_cast<char16_t>(*p);
    return text;
}

double textNumber(std::u16string_view text, const LocaleImpl& locale) {
    std::string ascii;
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ascii += static_cast<char>(text[i++]);
    bool mark = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= u'0' && text[i] <= u'9')
            ascii += static_cast<char>(text[i]);
        else if (text[i] == locale.decimalMark && !mark) {
            ascii += '.';
            mark = true;
        } else
            break;
    }
    double v = 0;
    if (ascii.starts_with('+')) ascii.erase(0, 1);
    std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    return v;
}

}  // namespace fmxsdk

namespace fmxhost {

void setDecimalMark(DecimalMark mark) { g_decimalMark = mark; }
DecimalMark decimalMark() { return g_decimalMark; }

fmx::DataUniquePtr makeNumber(double value) {
    fmx::DataUniquePtr d;
    auto& v = impl<DataImpl>(d.get());
    v.nativeType = fmx::Data::kDTNumber;
    v.number.value = value;
    v.text.s = numberText(value, v.locale);
    return d;
}

}  // namespace fmxhost

extern "C" {

fmx::Data* FM_Data_Constructor1(_fmxcpt& x) noexcept {
    return guard(x, static_cast<fmx::Data*>(nullptr), [] { return handle<fmx::Data>(new DataImpl); });
}

void FM_Data_Delete(void* self, _fmxcpt& x) noexcept {
    guard(x, [&] { delete reinterpret_cast<DataImpl*>(self); });
}

const fmx::Text* FM_Data_GetAsText(const void* self, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::Text*>(nullptr),
                 [&] { return handle<const fmx::Text>(&impl<DataImpl>(self).text); });
}

const fmx::Locale* FM_Data_GetLocale(const void* self, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::Locale*>(nullptr),
                 [&] { return handle<const fmx::Locale>(&impl<DataImpl>(self).locale); });
}

fmx::errcode FM_Data_SetAsText(void* self, const fmx::Text& text, const fmx::Locale& locale,
                               fmx::int32 nativeType, _fmxcpt& x) noexcept {
    return guard(x, fmxhost::kErrUnavailable, [&] {
        auto& d = impl<DataImpl>(self);
        // Copies first: `text` or `locale` may be the value's own.
        TextImpl t = impl<TextImpl>(&text);
        LocaleImpl l = impl<LocaleImpl>(&locale);
        d.text = std::move(t);
        d.locale = std::move(l);
        d.nativeType = nativeType;
        if (nativeType == fmx::Data::kDTNumber) d.number.value = textNumber(d.text.s, d.locale);
        return fmx::errcode{0};
    });
}

const fmx::FixPt* FM_Data_GetAsNumber(const void* self, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::FixPt*>(nullptr),
                 [&] { return handle<const fmx::FixPt>(&numberOf(impl<DataImpl>(self))); });
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
const fmx::int32 FM_Data_GetNativeType(const void* self, _fmxcpt& x) noexcept {
    return guard(x, fmx::int32{fmx::Data::kDTInvalid}, [&] { return impl<DataImpl>(self).nativeType; });
}
#pragma GCC diagnostic pop

fmx::uint32 FM_DataVect_Size(const void* self, _fmxcpt& x) noexcept {
    return guard(x, fmx::uint32{0},
                 [&] { return static_cast<fmx::uint32>(impl<DataVectImpl>(self).items.size()); });
}

const fmx::Text* FM_DataVect_AtAsText(const void* self, fmx::uint32 position, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::Text*>(nullptr),
                 [&] { return handle<const fmx::Text>(&impl<DataVectImpl>(self).items.at(position).text); });
}

const fmx::Data* FM_DataVect_At(const void* self, fmx::uint32 position, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::Data*>(nullptr),
                 [&] { return handle<const fmx::Data>(&itemAt(self, position)); });
}

const fmx::FixPt* FM_DataVect_AtAsNumber(const void* self, fmx::uint32 position, _fmxcpt& x) noexcept {
    return guard(x, static_cast<const fmx::FixPt*>(nullptr),
                 [&] { return handle<const fmx::FixPt>(&numberOf(itemAt(self, position))); });
}

fmx::QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, _fmxcpt& x) noexcept {
    return guard(x, static_cast<fmx::QuadChar*>(nullptr),
                 [&] { return handle<fmx::QuadChar>(new QuadCharImpl{{c0, c1, c2, c3}}); });
}

void FM_QuadChar_Delete(void* self, _fmxcpt& x) noexcept {
    guard(x, [&] { delete reinterpret_cast<QuadCharImpl*>(self); });
}

// The stand-in keeps every number as a double, so the precision is not kept.
fmx::FixPt* FM_FixPt_Constructor1(fmx::int32 value, int /*precision*/, _fmxcpt& x) noexcept {
    return guard(x, static_cast<fmx::FixPt*>(nullptr),
                 [&] { return handle<fmx::FixPt>(new FixPtImpl{static_cast<double>(value)}); });
}

void FM_FixPt_Delete(void* self, _fmxcpt& x) noexcept {
    guard(x, [&] { delete reinterpret_cast<FixPtImpl*>(self); });
}

fmx::int32 FM_FixPt_AsLong(const void* self, _fmxcpt& x) noexcept {
    // Toward zero, clamped to the 32-bit range.
    return guard(x, fmx::int32{0}, [&] {
        const double v = impl<FixPtImpl>(self).value;
        if (std::isnan(v)) return fmx::int32{0};
        constexpr double lo = std::numeric_limits<fmx::int32>::min();
        constexpr double hi = std::numeric_limits<fmx::int32>::max();
        return static_cast<fmx::int32>(std::clamp(std::trunc(v), lo, hi));
    });
}

double FM_FixPt_AsFloat(const void* self, _fmxcpt& x) noexcept {
    return guard(x, 0.0, [&] { return impl<FixPtImpl>(self).value; });
}

}  // extern "C"
