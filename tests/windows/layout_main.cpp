// The Windows host passes the extern-call record as its MSVC build lays it out. Our headers, as
// MinGW compiles them, must give that layout (and, with the SDK's headers, agree with them row
// for row). Prints every row that is wrong; exit status 1 if there is one.
#include "layout_probe.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// Offsets and sizes of the record FileMaker Pro for Windows passes (64-bit, packed).
const std::pair<const char*, long long> kWindowsRecord[] = {
    {"sizeof FMX_ExternCallStruct", 72}, {"record.extnVersion", 0}, {"record.unusedID", 2},
    {"record.unusedID.size", 2},        {"record.entryPoint", 4},  {"record.unusedFlag", 12},
    {"record.whichCall", 13},           {"record.unsafeCalls", 14}, {"record.parm1", 15},
    {"record.parm2", 16},               {"record.parm2.size", 8},   {"record.parm3", 24},
    {"record.instanceID", 32},          {"record.result", 40},      {"record.result.size", 8},
    {"record.unused", 48},              {"record.cStartScript", 56}, {"record.cCurrentEnv", 64},
    {"sizeof fmx::int64", 8},           {"sizeof fmx::ptrtype", 8}, {"sizeof fmx::unusedid", 2},
};

int failures = 0;

void expect(const char* set, const LayoutTable& table) {
    const std::map<std::string, long long> row(table.begin(), table.end());
    for (const auto& [name, value] : kWindowsRecord) {
        const auto found = row.find(name);
        if (found == row.end()) {
            std::printf("%s: no row %s\n", set, name);
            ++failures;
        } else if (found->second != value) {
            std::printf("%s: %s is %lld, the Windows host's is %lld\n", set, name, found->second, value);
            ++failures;
        }
    }
}

}  // namespace

int main() {
    const LayoutTable ours = ourLayout();
    expect("ours", ours);
#ifdef LAYOUT_WITH_SDK
    const LayoutTable sdk = sdkLayout();
    expect("sdk", sdk);
    if (ours.size() != sdk.size()) {
        std::printf("the two sets have %zu and %zu rows\n", ours.size(), sdk.size());
        ++failures;
    } else {
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] != sdk[i]) {
                std::printf("%s: ours %lld, sdk (%s) %lld\n", ours[i].first.c_str(), ours[i].second,
                            sdk[i].first.c_str(), sdk[i].second);
                ++failures;
            }
        }
    }
#endif
    std::printf("%d rows differ\n", failures);
    return failures ? 1 : 0;
}
