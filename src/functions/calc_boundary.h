// The one boundary every calculation function goes through, and the argument readers and
// outcome reporters they share.
//
// A calculation function is written as
//
//     fmx::errcode Phidget_Foo(short funcId, const fmx::ExprEnv& env, const fmx::DataVect& args, fmx::Data& result) {
//         return orvanta::CalcBoundary(funcId, env, args, result, [](orvanta::CalcCall& call) {
//             if (!call.checkCount(1, 3)) return;           // -50 "Wrong parameters count"
//             const int index = call.integerOr(2, 0);      // throws when unreadable
//             ...
//             call.succeed(text);                          // or call.fail(code[, message])
//         });
//     }
//
// Whatever the body throws (an unreadable number, a host SDK failure) is reported as -80 with
// the exception's text, and the host always gets 0.
//
// Called as a script step (funcId is the step's id), the host passes every parameter of the
// step, blank or not. A blank one then counts as not given: trailing blanks are dropped (down to
// the minimum the function checks for) and has() is false for any blank one, so it takes the
// default of an omitted argument.
#pragma once

#include "host/call_gate.h"
#include "host/plugin_ids.h"
#include "host/supp_func.h"

#include <fmx/fmx.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace orvanta {

// ---- Numbers in argument texts ----
// Read like the standard conversions: leading white space skipped, an optional sign, the
// longest valid prefix taken, the rest ignored ("12abc" is 12). Nothing readable throws
// std::invalid_argument, a value out of range std::out_of_range.

// As std::stoi in base 10 (32-bit range).
std::int32_t ReadInt(const std::string& s);
// As std::stod in the C locale, whatever locale the host process runs in.
double ReadDouble(const std::string& s);
// As ReadDouble after every comma became a point, so "1,5" reads as 1.5.
double ReadDoubleCommaAsPoint(std::string s);
// A host number as an integer, as ReadInt reads its text: toward zero; outside the 32-bit range
// (or not a number) throws std::out_of_range.
std::int32_t IntegerOf(double value);
// As ReadInt, but false (and `out` untouched) where ReadInt would throw.
bool TryReadInt(const std::string& s, std::int32_t& out) noexcept;

// ---- One call of a calculation function ----
// Whether the host called with a script step's id rather than a calculation function's.
inline bool IsScriptStepId(short funcId) { return funcId > kScriptStepIdOffset; }

class CalcCall {
public:
    // A calculation's call.
    CalcCall(const fmx::ExprEnv& environment, const fmx::DataVect& arguments, fmx::Data& result)
        : env_(environment), args_(arguments), result_(result), given_(arguments.Size()), count_(given_) {}
    // The call of function or step `funcId`; a step's blank parameters count as not given.
    CalcCall(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments, fmx::Data& result);

    const fmx::ExprEnv& env() const { return env_; }
    const fmx::DataVect& args() const { return args_; }
    fmx::Data& result() const { return result_; }

    // Number of arguments, and whether argument `i` (0-based) was given.
    std::uint32_t count() const { return count_; }
    bool has(std::uint32_t i) const { return i < count_ && !(step_ && blank(i)); }
    bool isStep() const { return step_; }

    // True when the count is within [min, max] (max -1: no upper limit). Otherwise reports
    // -50 "Wrong parameters count" and returns false: the function then returns at once.
    // For a step, blank trailing parameters the function requires are counted back in first,
    // so that a required blank keeps its meaning as empty text.
    bool checkCount(std::uint32_t min, int max);

    // Argument `i` as the host's text (for FindFMTextInArray, SnVintFromFmxText) or as UTF-8.
    // The argument must exist (has(i)).
    const fmx::Text& hostText(std::uint32_t i) const { return args_.AtAsText(i); }
    std::string text(std::uint32_t i) const { return StringFromFmxText(hostText(i)); }
    // Index of argument `i` among `keywords` ignoring case, or -1.
    // The keyword lists and selector tables are static: each gets its index built once. Two
    // lists of one type share the static, so the index checks it was built from this one.
    template <std::size_t N>
    std::int32_t keyword(std::uint32_t i, const char* const (&keywords)[N]) const {
        static const KeywordIndex index(keywords, static_cast<std::int32_t>(N), &keywords);
        if (index.source() == &keywords) return index.find(hostText(i));
        return FindFMTextInArray(hostText(i), keywords, static_cast<std::int32_t>(N));
    }
    // Index of the row of `table` whose `word` member is argument `i` ignoring case, or -1:
    // selector tables keep each word in the row that says what it does.
    template <class Row, std::size_t N>
    std::int32_t findWord(std::uint32_t i, const Row (&table)[N]) const {
        struct Indexed {
            std::array<const char*, N> words{};
            KeywordIndex index;
            explicit Indexed(const Row (&t)[N]) : words(wordsOf(t)), index(words.data(), static_cast<std::int32_t>(N), &t) {}
            static std::array<const char*, N> wordsOf(const Row (&t)[N]) {
                std::array<const char*, N> w{};
                for (std::size_t k = 0; k < N; ++k) w[k] = t[k].word;
                return w;
            }
        };
        static const Indexed indexed(table);
        if (indexed.index.source() == &table) return indexed.index.find(hostText(i));
        const auto words = Indexed::wordsOf(table);
        return FindFMTextInArray(hostText(i), words.data(), static_cast<std::int32_t>(N));
    }

    // Whether argument `i` arrived as a host number (its text then follows the value's locale,
    // which may write a decimal comma: the number itself is read instead).
    bool isNumber(std::uint32_t i) const { return args_.At(i).GetNativeType() == fmx::Data::kDTNumber; }
    double number(std::uint32_t i) const { return args_.AtAsNumber(i).AsFloat(); }

    // Numbers: argument `i` read with ReadInt / ReadDouble (throwing when unreadable), or as
    // the host's number when it is one; the `Or` forms give `ifAbsent` when the argument was
    // not given.
    std::int32_t integer(std::uint32_t i) const { return isNumber(i) ? IntegerOf(number(i)) : ReadInt(text(i)); }
    std::int32_t integerOr(std::uint32_t i, std::int32_t ifAbsent) const { return has(i) ? integer(i) : ifAbsent; }
    double decimal(std::uint32_t i) const { return isNumber(i) ? number(i) : ReadDouble(text(i)); }
    // A time in seconds: the host's number, or a text of digits and points, which a comma ends.
    double time(std::uint32_t i) const { return decimal(i); }
    double decimalOr(std::uint32_t i, double ifAbsent) const { return has(i) ? decimal(i) : ifAbsent; }
    double decimalCommaAsPoint(std::uint32_t i) const {
        return isNumber(i) ? number(i) : ReadDoubleCommaAsPoint(text(i));
    }

    // Outcomes. Success: `value` is the result and the session's last error becomes 0
    // "No error". Failure: the result is "?" and the last error is `code` with `message`
    // (empty: a noted account of the failure, else the code's default message).
    void succeed(const std::string& value) const { setLastError(0, value, result_, env_, true); }
    // A code reported without a message takes the account noted for it during the call (a
    // gateway's lost link), else the code's own message.
    void fail(short code, std::string message = {}) const {
        if (message.empty()) message = calls().failureNote(code);
        setLastError(code, std::move(message), result_, env_, true);
    }

private:
    bool blank(std::uint32_t i) const { return hostText(i).GetSize() == 0; }

    const fmx::ExprEnv& env_;
    const fmx::DataVect& args_;
    fmx::Data& result_;
    bool step_ = false;
    std::uint32_t given_;  // as the host passed them
    std::uint32_t count_;  // as the function sees them
};

// Text reported for an exception that is not a std::exception.
inline constexpr const char* kUnknownExceptionText = "Unknown exception";
// Text reported for a call that arrives while the plug-in is being disabled.
inline constexpr const char* kShuttingDownText = "The plug-in is being disabled";

namespace detail {
// Reports an escaped exception as -80 with `what` (nullptr: kUnknownExceptionText). Never
// throws: if even the report fails, the result is set to "?" when the host allows it.
void ReportException(const char* what, const fmx::ExprEnv& environment, fmx::Data& result) noexcept;
}  // namespace detail

// Runs `body(CalcCall&)` as the whole work of function or script step `funcId`. Every exception
// is caught here and reported; the host always gets 0. A call that arrives while the plug-in is
// being disabled runs nothing: it fails with -80 and kShuttingDownText.
template <class Body>
fmx::errcode CalcBoundary(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                          fmx::Data& result, Body&& body) noexcept {
    const CallGate::Pass pass(calls());
    if (!pass) {
        detail::ReportException(kShuttingDownText, environment, result);
        return 0;
    }
    try {
        CalcCall call(funcId, environment, arguments, result);
        body(call);
    } catch (const std::exception& e) {
        detail::ReportException(e.what(), environment, result);
    } catch (...) {
        detail::ReportException(nullptr, environment, result);
    }
    return 0;
}

// The same for a calculation.
template <class Body>
fmx::errcode CalcBoundary(const fmx::ExprEnv& environment, const fmx::DataVect& arguments, fmx::Data& result,
                          Body&& body) noexcept {
    return CalcBoundary(0, environment, arguments, result, std::forward<Body>(body));
}

// The body of a function whose work is not provided: -4 "Not Implemented".
inline void ReportNotImplemented(CalcCall& call) { call.fail(kErrNotImplemented); }

}  // namespace orvanta
