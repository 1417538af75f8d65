/*
 * Converts argument texts and host numbers, settles how many arguments a call has, and reports
 * escaped exceptions. The readers signal bad input by throwing; CalcBoundary catches that and
 * hands the text to ReportException.
 */
#include "functions/calc_boundary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace orvanta {

std::int32_t ReadInt(const std::string& s) { return std::stoi(s, nullptr, 10); }

double ReadDouble(const std::string& s) {
    // strtod follows the process locale's decimal point; a host running in a locale with a
    // decimal comma would otherwise read "1.5" as 1.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = s.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would look like a
    // new one.
    errno = 0;
    const double value = cLocale ? strtod_l(begin, &end, cLocale) : std::strtod(begin, &end);
    if (end == begin) throw std::invalid_argument("stod");
    if (errno == ERANGE) throw std::out_of_range("stod");
    return value;
}

double ReadDoubleCommaAsPoint(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    return ReadDouble(s);
}

std::int32_t IntegerOf(double value) {
    const double whole = std::trunc(value);
    // Written as a negated range test so that NaN, which fails every comparison, throws too.
    // 2147483647.9 is truncated first and passes.
    if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max()))
        throw std::out_of_range("stoi");
    return static_cast<std::int32_t>(whole);
}

bool TryReadInt(const std::string& s, std::int32_t& out) noexcept {
    try {
        out = ReadInt(s);
        return true;
    } catch (...) {
        return false;
    }
}

CalcCall::CalcCall(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                   fmx::Data& result)
    : CalcCall(environment, arguments, result) {
    // Must be set before checkCount and has() run, since both treat blanks by it.
    step_ = IsScriptStepId(funcId);
    if (step_)
        while (count_ > 0 && blank(count_ - 1)) --count_;
}

bool CalcCall::checkCount(std::uint32_t min, int max) {
    // With six parameters passed and only the first two filled, the count was trimmed to 2; a
    // minimum of 3 raises it to 3. It never exceeds what the host passed.
    if (step_ && count_ < min) count_ = std::min(given_, min);
    if (count_ >= min && (max < 0 || count_ <= static_cast<std::uint32_t>(max))) return true;
    fail(kErrWrongParameter, "Wrong parameters count");
    return false;
}

namespace detail {

void ReportException(const char* what, const fmx::ExprEnv& environment, fmx::Data& result) noexcept {
    try {
        setLastError(kErrUnknown, what ? what : kUnknownExceptionText, result, environment, true);
        return;
    } catch (...) {
    }
    // Reached only when setLastError threw.
    try {
        FMResultFromString("?", result);  // at least no stale result
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace orvanta
