// What differs between the systems the plug-in is built for, so that the plug-in's own sources
// hold no system-only calls: how its entry point is exported, how a number is read from text
// without following the process locale. (The platform name it reports: orvanta/target.h.)
#pragma once

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>

#if defined(_WIN32)
// A DLL with one explicit export exports nothing else.
#define ORVANTA_ENTRY_POINT __declspec(dllexport)
#else
// The plug-in is built with hidden visibility; only its entry point is seen by the host.
#define ORVANTA_ENTRY_POINT __attribute__((visibility("default")))
#endif

namespace orvanta::port {

// strtod in the C locale: the decimal point is always '.', whatever locale the host runs in.
// Same contract as strtod (end pointer, errno set to ERANGE on overflow and underflow).
inline double StrtodC(const char* text, char** end) {
#if defined(_WIN32)
    static const _locale_t cLocale = _create_locale(LC_ALL, "C");
    return cLocale ? _strtod_l(text, end, cLocale) : std::strtod(text, end);
#else
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale ? strtod_l(text, end, cLocale) : std::strtod(text, end);
#endif
}

}  // namespace orvanta::port
