// The error table and the last error of each host session.
#include "host_fixture.h"
#include "host/supp_func.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>
#include <phidget22.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string LibraryDescription(int code) {
    const char* text = nullptr;
    EXPECT_EQ(Phidget_getErrorDescription(static_cast<PhidgetReturnCode>(code), &text), EPHIDGET_OK);
    return text ? text : "";
}

// Every test works in sessions of its own: the table lives as long as the process.
fmx::uint64 FreshSession() {
    static std::atomic<fmx::uint64> next{0x5e55'0000};
    return next++;
}

struct LastError {
    std::string code;
    std::string message;
    bool operator==(const LastError&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LastError& e) { return os << e.code << " / " << e.message; }

LastError ReadBack(FakeEnvironment& env) {
    auto code = fmxhost::makeData();
    auto message = fmxhost::makeData();
    getLastErrorCode(env.env(), *code);
    getLastErrorMessage(env.env(), *message);
    return {fmxhost::toUtf8(*code), fmxhost::toUtf8(*message)};
}

TEST(ErrorMessages, DefaultMessagePerCode) {
    const struct {
        short code;
        std::string message;
    } cases[] = {
        {0, ""},
        {-4, "Not Implemented"},
        {-23, "Invalid Script Name"},
        {-36, "Missing RFID Tag"},
        {-37, "Antenna is off"},
        {-50, "Wrong Parameter"},
        {-80, "Uknown Error"},
        {35, LibraryDescription(35)},
        {40, LibraryDescription(40)},
        {52, LibraryDescription(52)},
        {10000, "Error code has no Error Message"},
        {12000, "Error code has no Error Message"},
        {32767, "Error code has no Error Message"},
        {-1, "Error code has no Error Message"},
        {-99, "Error code has no Error Message"},
        {-32768, "Error code has no Error Message"},
    };
    for (const auto& c : cases) EXPECT_EQ(getErrorMessage(c.code), c.message) << c.code;
    EXPECT_FALSE(LibraryDescription(40).empty());
}

TEST(SetLastError, ResultAndLastErrorPerOutcome) {
    const LastError before{"-36", "before"};
    const struct {
        short code;
        std::string message;
        bool reset;
        std::string result;
        LastError after;
    } cases[] = {
        {-50, "", true, "?", {"-50", "Wrong Parameter"}},
        {-50, "Wrong parameters count", true, "?", {"-50", "Wrong parameters count"}},
        {40, "", true, "?", {"40", LibraryDescription(40)}},
        {12000, "", true, "?", {"12000", "Error code has no Error Message"}},
        {-99, "", true, "?", {"-99", "Error code has no Error Message"}},
        {-80, "stoi", true, "?", {"-80", "stoi"}},
        {-4, "", false, "?", {"-4", "Not Implemented"}},  // failures are recorded whatever the flag
        {0, "12.5", true, "12.5", {"0", "No error"}},
        {0, "12.5", false, "12.5", before},               // without reset the last error stays
        {0, "", true, "", {"0", "No error"}},
    };
    for (const auto& c : cases) {
        FakeEnvironment env(FreshSession());
        auto result = fmxhost::makeData();
        setLastError(-36, "before", *result, env.env(), true);
        ASSERT_EQ(ReadBack(env), before);

        setLastError(c.code, c.message, *result, env.env(), c.reset);
        EXPECT_EQ(fmxhost::toUtf8(*result), c.result) << c.code << " " << c.message;
        EXPECT_EQ(ReadBack(env), c.after) << c.code << " " << c.message;
    }
}

TEST(SetLastError, SessionsAreSeparate) {
    FakeEnvironment first(FreshSession());
    FakeEnvironment second(FreshSession());
    FakeEnvironment untouched(FreshSession());
    auto result = fmxhost::makeData();

    setLastError(-50, "", *result, first.env(), true);
    setLastError(40, "no such device", *result, second.env(), true);
    EXPECT_EQ(ReadBack(first), (LastError{"-50", "Wrong Parameter"}));
    EXPECT_EQ(ReadBack(second), (LastError{"40", "no such device"}));
    EXPECT_EQ(ReadBack(untouched), (LastError{"0", "No error"}));

    setLastError(0, "fine", *result, second.env(), true);
    EXPECT_EQ(ReadBack(first), (LastError{"-50", "Wrong Parameter"}));
    EXPECT_EQ(ReadBack(second), (LastError{"0", "No error"}));
}

TEST(SetLastError, SessionWithoutEntryAfterSuccessWithoutReset) {
    FakeEnvironment env(FreshSession());
    auto result = fmxhost::makeData();
    setLastError(0, "value", *result, env.env(), false);
    EXPECT_EQ(fmxhost::toUtf8(*result), "value");
    EXPECT_EQ(ReadBack(env), (LastError{"0", "No error"}));
}

// The one-line trace goes to a fixed file in a shared folder; where that folder does not exist
// the report works all the same and no folder is made for it.
TEST(SetLastError, TraceOnlyWhereItsFolderExists) {
    FakeEnvironment env(FreshSession());
    auto result = fmxhost::makeData();
    const bool folderExists = std::filesystem::is_directory("/Users/Shared");
    setLastError(-50, "", *result, env.env(), true);
    EXPECT_EQ(ReadBack(env), (LastError{"-50", "Wrong Parameter"}));
    if (!folderExists) {
        EXPECT_FALSE(std::filesystem::exists("/Users/Shared"));
        return;
    }
    std::ifstream trace("/Users/Shared/output.txt");
    std::string line;
    ASSERT_TRUE(std::getline(trace, line));
    EXPECT_EQ(line, "lastError: -50\tlastErrorMessage: ");  // the message as passed
}

}  // namespace
