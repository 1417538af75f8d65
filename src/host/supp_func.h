// Conversions between host values and native text and numbers, selector-word lookup,
// split and join, and the per-session last error that every calculation function reports
// through.
#pragma once

#include <fmx/fmx.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// ---- Conversions ----

// The whole text as UTF-8, NUL bytes removed.
std::string StringFromFmxText(const fmx::Text& text);
// The UTF-8 bytes of the whole text followed by at least one zero byte.
std::vector<char> CharsFromFMText(const fmx::Text& text);
// Stores `s` (host encoding 0) as the text of `result`.
void FMResultFromString(const std::string& s, fmx::Data& result);
// Stores the decimal text of `value` in `result`.
void FMResultFromInt(std::int32_t value, fmx::Data& result);
// Index of the first keyword equal to `text` ignoring case, or -1.
std::int32_t FindFMTextInArray(const fmx::Text& text, const char* const* keywords, std::int32_t count);

// FindFMTextInArray for a fixed list of keywords, in one hash look-up whatever the word's place
// in the list (built once per table).
class KeywordIndex {
public:
    KeywordIndex(const char* const* keywords, std::int32_t count, const void* source);
    // As FindFMTextInArray(text, keywords, count).
    std::int32_t find(const fmx::Text& text) const;
    // The table the index was built from.
    const void* source() const { return source_; }

private:
    const char* const* keywords_;
    std::int32_t count_;
    const void* source_;
    std::unordered_map<std::string, std::int32_t> byLowercase_;
};
// Serial number, optionally ":" hub port. Throws std::invalid_argument / std::out_of_range.
std::int32_t SnVintFromFmxText(const fmx::Text& text, std::int32_t& hubPort);
std::vector<std::string> split(const std::string& s, const std::string& separator);
std::string joinList(const std::vector<std::string>& items, const std::string& separator);

// ---- Error reporting ----

// Error codes of the system's own.
enum : short {
    kErrNotImplemented = -4,
    kErrInvalidScriptName = -23,
    kErrMissingTag = -36,
    kErrAntennaOff = -37,
    kErrWrongParameter = -50,
    kErrUnknown = -80,
};

std::string getErrorMessage(short code);
// Stores the outcome of a calculation: "?" and the session's last error for a failure; the
// message text as the result for success (and, with `reset`, last error 0 "No error").
void setLastError(short code, std::string message, fmx::Data& result, const fmx::ExprEnv& environment,
                  bool reset);
void getLastErrorCode(const fmx::ExprEnv& environment, fmx::Data& result);
void getLastErrorMessage(const fmx::ExprEnv& environment, fmx::Data& result);
// Forgets the last error of a session that ended; its id may be given to a new one.
void ReleaseLastError(fmx::uint64 session);
// How many sessions have a last error (for tests).
std::size_t LastErrorSessions();

namespace orvanta::tables {
struct ErrorMessage {
    int code;
    std::string message;
};
// The system's own codes with their default messages.
std::vector<ErrorMessage> ErrorMessages();
}  // namespace orvanta::tables
