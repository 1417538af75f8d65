#include "host/supp_func.h"

#include <phidget22.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <mutex>
#include <system_error>

// ---- Conversions ----

std::vector<char> CharsFromFMText(const fmx::Text& text) {
    // A UTF-16 code unit never needs more than three UTF-8 bytes (a surrogate pair, two
    // units, needs four), plus room for the terminating zero.
    const std::size_t units = text.GetSize();
    std::vector<char> bytes(units * 3 + 1, '\0');
    text.GetBytes(bytes.data(), static_cast<fmx::uint32>(bytes.size()), 0, fmx::Text::kSize_End, fmx::Text::kEncoding_UTF8);
    return bytes;
}

std::string StringFromFmxText(const fmx::Text& text) {
    const std::vector<char> bytes = CharsFromFMText(text);
    std::string s;
    s.reserve(bytes.size());
    // The buffer's unused tail is zeros too; every NUL goes, embedded ones included.
    std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(s), [](char c) { return c != '\0'; });
    return s;
}

void FMResultFromString(const std::string& s, fmx::Data& result) {
    fmx::TextUniquePtr text;
    text->Assign(s.c_str(), fmx::Text::kEncoding_UTF8);
    result.SetAsText(*text, result.GetLocale(), fmx::Data::kDTText);
}

void FMResultFromInt(std::int32_t value, fmx::Data& result) { FMResultFromString(std::to_string(value), result); }

std::int32_t FindFMTextInArray(const fmx::Text& text, const char* const* keywords, std::int32_t count) {
    fmx::TextUniquePtr wanted;
    wanted->AppendText(text);
    wanted->Lowercase();
    for (std::int32_t i = 0; i < count; ++i) {
        fmx::TextUniquePtr keyword;
        keyword->Assign(keywords[i], fmx::Text::kEncoding_UTF8);
        keyword->Lowercase();
        if (*wanted == *keyword) return i;
    }
    return -1;
}

KeywordIndex::KeywordIndex(const char* const* keywords, std::int32_t count, const void* source)
    : keywords_(keywords), count_(count), source_(source) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::string lower(keywords[i]);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        byLowercase_.emplace(std::move(lower), i);  // the first of equal words wins
    }
}

std::int32_t KeywordIndex::find(const fmx::Text& text) const {
    // A short ASCII word is lowercased in place and looked up; anything else takes the host's
    // own lowercasing, word by word.
    constexpr fmx::uint32 kShortWord = 64;
    const fmx::uint32 size = text.GetSize();
    if (size <= kShortWord) {
        std::array<fmx::unichar16, kShortWord> units{};
        text.GetUnicode(units.data(), 0, size);
        std::string lower(size, '\0');
        bool ascii = true;
        for (fmx::uint32 n = 0; n < size && ascii; ++n) {
            ascii = units[n] < 0x80;
            const auto u = static_cast<char>(units[n]);
            lower[n] = u >= 'A' && u <= 'Z' ? static_cast<char>(u - 'A' + 'a') : u;
        }
        if (ascii) {
            const auto it = byLowercase_.find(lower);
            return it == byLowercase_.end() ? -1 : it->second;
        }
    }
    return FindFMTextInArray(text, keywords_, count_);
}

std::int32_t SnVintFromFmxText(const fmx::Text& text, std::int32_t& hubPort) {
    hubPort = 0;
    const std::string s = StringFromFmxText(text);
    const auto colon = s.find(':');
    if (colon == std::string::npos) return std::stoi(s);
    hubPort = std::stoi(s.substr(colon + 1));
    return std::stoi(s.substr(0, colon));
}

std::vector<std::string> split(const std::string& s, const std::string& separator) {
    std::vector<std::string> fields;
    std::string rest = s;
    while (!rest.empty()) {
        const auto at = rest.find(separator);
        if (at == std::string::npos || separator.empty()) {
            fields.push_back(rest);
            break;
        }
        fields.push_back(rest.substr(0, at));
        rest.erase(0, at + separator.size());
        if (rest.empty()) fields.emplace_back();
    }
    return fields;
}

std::string joinList(const std::vector<std::string>& items, const std::string& separator) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += separator;
        joined += items[i];
    }
    return joined;
}

// ---- Error reporting ----

namespace {

struct LastError {
    std::int32_t code = 0;
    std::string message;
};

// Last error per host session. Script steps and calculations may arrive on more than one host
// thread, so the table has its own lock (taken after every registry lock, never around a call
// into the host).
std::map<fmx::uint64, LastError> _lastErrors;
std::mutex lastErrorsMutex;

constexpr const char* kTraceFolder = "/Users/Shared";
constexpr const char* kTracePath = "/Users/Shared/output.txt";
std::mutex traceMutex;

// One line describing the latest report, rewritten every time; skipped where the folder does
// not exist (we never create it) or the file cannot be written.
void WriteTrace(short code, const std::string& message) {
    std::error_code ec;
    if (!std::filesystem::is_directory(kTraceFolder, ec)) return;
    std::lock_guard lock(traceMutex);
    std::ofstream trace(kTracePath, std::ios::out | std::ios::trunc);
    if (!trace) return;
    trace.imbue(std::locale::classic());  // the code in plain decimal, whatever the host's locale
    trace << "lastError: " << code << '\t' << "lastErrorMessage: " << message << '\n';
}

void StoreLastError(const fmx::ExprEnv& environment, std::int32_t code, std::string message) {
    const fmx::uint64 session = environment.SessionID();
    std::lock_guard lock(lastErrorsMutex);
    _lastErrors[session] = LastError{code, std::move(message)};
}

bool FindLastError(const fmx::ExprEnv& environment, LastError& out) {
    const fmx::uint64 session = environment.SessionID();
    std::lock_guard lock(lastErrorsMutex);
    const auto it = _lastErrors.find(session);
    if (it == _lastErrors.end()) return false;
    out = it->second;
    return true;
}

struct ErrorMessage {
    short code;
    const char* message;
};

constexpr ErrorMessage kErrorMessages[] = {
    {0, ""},
    {kErrNotImplemented, "Not Implemented"},
    {kErrInvalidScriptName, "Invalid Script Name"},
    {kErrMissingTag, "Missing RFID Tag"},
    {kErrAntennaOff, "Antenna is off"},
    {kErrWrongParameter, "Wrong Parameter"},
    {kErrUnknown, "Uknown Error"},
};

constexpr const char* kNoErrorMessage = "Error code has no Error Message";

}  // namespace

std::string getErrorMessage(short code) {
    for (const auto& row : kErrorMessages)
        if (row.code == code) return row.message;
    // The device library's own codes; read as unsigned, so no negative code lands here.
    const auto libraryCode = static_cast<unsigned short>(code);
    if (libraryCode >= 1 && libraryCode <= 9999) {
        const char* description = nullptr;
        if (Phidget_getErrorDescription(static_cast<PhidgetReturnCode>(libraryCode), &description) == EPHIDGET_OK &&
            description)
            return description;
    }
    return kNoErrorMessage;
}

void setLastError(short code, std::string message, fmx::Data& result, const fmx::ExprEnv& environment,
                  bool reset) {
    WriteTrace(code, message);
    if (message.empty()) message = getErrorMessage(code);
    if (code != 0) {
        FMResultFromString("?", result);
        StoreLastError(environment, code, std::move(message));
        return;
    }
    FMResultFromString(message, result);
    if (reset) StoreLastError(environment, 0, "No error");
}

void getLastErrorCode(const fmx::ExprEnv& environment, fmx::Data& result) {
    LastError last;
    FMResultFromInt(FindLastError(environment, last) ? last.code : 0, result);
}

void getLastErrorMessage(const fmx::ExprEnv& environment, fmx::Data& result) {
    LastError last;
    FMResultFromString(FindLastError(environment, last) ? last.message : "No error", result);
}

void ReleaseLastError(fmx::uint64 session) {
    std::lock_guard lock(lastErrorsMutex);
    _lastErrors.erase(session);
}

std::size_t LastErrorSessions() {
    std::lock_guard lock(lastErrorsMutex);
    return _lastErrors.size();
}

std::vector<orvanta::tables::ErrorMessage> orvanta::tables::ErrorMessages() {
    std::vector<ErrorMessage> rows;
    for (const auto& row : kErrorMessages)
        if (row.code != 0) rows.push_back({row.code, row.message});
    return rows;
}
