// Phidget_Version( { versionFormat } ): the plug-in's version in several forms, its platform,
// or the device library's version.
#include "functions/calc_boundary.h"
#include "functions/functions.h"
#include "functions/tables.h"
#include "host/version.h"

#include <phidget22.h>

#include <cstdio>
#include <string>

namespace {

using orvanta::version::kBuild;
using orvanta::version::kMajor;
using orvanta::version::kMinor;
using orvanta::version::kPatch;

std::string ShortVersion() { return orvanta::version::kVersionText; }

std::string LongVersion() { return std::string(orvanta::version::kProductName) + " " + orvanta::version::kVersionText; }

std::string Platform() { return orvanta::version::kPlatform; }

std::string AutoUpdateVersion() {
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d", kMajor, kMinor, kPatch, kBuild);
    return text;
}

std::string TestVersion() { return {}; }

std::string LibraryVersion() {
    const char* version = nullptr;
    if (Phidget_getLibraryVersion(&version) != EPHIDGET_OK || !version) return {};
    return version;
}

struct Format {
    const char* word;
    std::string (*text)();
};

constexpr Format kFormats[] = {
    {"short", ShortVersion},
    {"long", LongVersion},
    {"platform", Platform},
    {"autoupdate", AutoUpdateVersion},
    {"test", TestVersion},
    {"phidgetlib", LibraryVersion},
};

}  // namespace

fmx::errcode Phidget_Version(short, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                             fmx::Data& result) {
    return orvanta::CalcBoundary(environment, arguments, result, [](orvanta::CalcCall& call) {
        std::string text = ShortVersion();
        if (call.has(0)) {
            if (const auto found = call.findWord(0, kFormats); found >= 0) text = kFormats[found].text();
        }
        // The result only: the session's last error is left as it was.
        FMResultFromString(text, call.result());
    });
}

std::vector<std::string> orvanta::tables::VersionWords() {
    std::vector<std::string> words;
    for (const auto& f : kFormats) words.emplace_back(f.word);
    return words;
}
