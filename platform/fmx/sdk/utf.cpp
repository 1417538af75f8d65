// UTF-8 <-> UTF-16 conversions and the lowercase table behind FM_Text_Lowercase and
// FM_Text_FindIgnoringCase.
#include "sdk_impl.h"

#include <array>

namespace fmxsdk {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One row: every `step`-th code unit from `first` to `last` maps to itself + `delta`.
struct LowerRange {
    char16_t first;
    char16_t last;
    int delta;
    int step;
};

constexpr std::array<LowerRange, 25> kLowerRanges{{
    {0x0041, 0x005A, 32, 1},     // A-Z
    {0x00C0, 0x00D6, 32, 1},     // Latin-1 (not the multiplication sign)
    {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012F, 1, 2},      // Latin Extended-A pairs
    {0x0130, 0x0130, 0x0069 - 0x0130, 1},  // dotted capital I
    {0x0132, 0x0137, 1, 2},
    {0x0139, 0x0148, 1, 2},
    {0x014A, 0x0177, 1, 2},
    {0x0178, 0x0178, 0x00FF - 0x0178, 1},  // Y with diaeresis
    {0x0179, 0x017E, 1, 2},
    {0x0386, 0x0386, 38, 1},     // Greek with tonos
    {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1},
    {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},     // Greek
    {0x03A3, 0x03AB, 32, 1},
    {0x0400, 0x040F, 80, 1},     // Cyrillic
    {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0481, 1, 2},
    {0x048A, 0x04BF, 1, 2},
    {0x04D0, 0x04FF, 1, 2},
    {0x1E00, 0x1E95, 1, 2},      // Latin Extended Additional
    {0x1EA0, 0x1EFF, 1, 2},
    {0x2160, 0x216F, 16, 1},     // Roman numerals
    {0xFF21, 0xFF3A, 32, 1},     // fullwidth A-Z
}};

}  // namespace

void checkEncoding(fmx::int32 encoding) {
    if (encoding != fmx::kEncoding_Native && encoding != fmx::kEncoding_UTF8)
        throw std::invalid_argument("unsupported text encoding");
}

char16_t lowerUnit(char16_t c) {
    for (const auto& r : kLowerRanges) {
        if (c < r.first) break;  // rows are in ascending order
        if (c <= r.last) {
            if ((c - r.first) % r.step == 0) return static_cast<char16_t>(c + r.delta);
            return c;
        }
    }
    return c;
}

std::u16string lowercase(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = lowerUnit(c);
    return out;
}

}  // namespace fmxsdk

namespace fmxhost {

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2; cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3; cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;        // no overlong forms
            else if (c == 0xED) hi = 0x9F;   // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4; cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            out.push_back(fmxsdk::kReplacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < len; ++j) {
            if (i + j >= n) break;
            const auto d = static_cast<unsigned char>(s[i + j]);
            if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (j < len) {  // a malformed sequence counts once, up to the byte that broke it
            out.push_back(fmxsdk::kReplacement);
            i += j;
            continue;
        }
        fmxsdk::appendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            fmxsdk::appendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            fmxsdk::appendUtf8(out, fmxsdk::kReplacement);
        } else {
            fmxsdk::appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace fmxhost
