// Property values are kept as text, so the control interface can set and read any of them;
// these turn library-typed values into that text and back.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace phidsim {

// A C caller may pass any int where an enumeration is declared; reading or writing such a
// value as the enumeration type is undefined in C++, so enumeration objects are read and
// written through their int representation.
template <class E>
long long rawEnum(const E& e) {
    static_assert(sizeof(E) == sizeof(int));
    int v = 0;
    std::memcpy(&v, &e, sizeof v);
    return v;
}
template <class E>
void storeEnum(E* out, long long v) {
    static_assert(sizeof(E) == sizeof(int));
    const int i = static_cast<int>(v);
    std::memcpy(out, &i, sizeof i);
}
// Writes `v` to an out-parameter of any integral or enumeration type.
template <class T, class V>
void storeOut(T* out, V v) {
    if constexpr (std::is_enum_v<T>)
        storeEnum(out, static_cast<long long>(v));
    else
        *out = static_cast<T>(v);
}

// Shortest text that reads back to the same double.
inline std::string encodeDouble(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

template <class T>
std::string encodeValue(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return encodeDouble(static_cast<double>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(rawEnum(v));
    } else {
        return std::to_string(v);
    }
}

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

inline bool parseDouble(std::string_view s, double& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

template <class I>
bool parseInteger(std::string_view s, I& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// Reads `text` as a T; false when it is not a value of that type.
template <class T>
bool decodeValue(std::string_view text, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        if (!parseDouble(text, d)) return false;
        out = static_cast<T>(d);
        return true;
    } else if constexpr (std::is_enum_v<T>) {
        int v = 0;
        if (!parseInteger(text, v)) return false;
        storeEnum(&out, v);
        return true;
    } else {
        T v{};
        if (!parseInteger(text, v)) return false;
        out = v;
        return true;
    }
}

// Items of a list written "a,b,c" (blanks around items allowed).
inline std::vector<std::string_view> splitList(std::string_view s) {
    std::vector<std::string_view> items;
    if (trimmed(s).empty()) return items;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = s.find(',', start);
        items.push_back(trimmed(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

inline std::string joinList(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out;
}

// Call arguments as recorded: doubles as %g would write them in the C locale, texts in double
// quotes.
inline std::string callArg(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}
inline std::string callArg(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : std::string("NULL");
}
template <class T>
std::string callArgOf(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return callArg(static_cast<double>(v));
    } else {
        return encodeValue(v);
    }
}

}  // namespace phidsim
