// The entry point's lifecycle: the version window at initialisation, idle levels and the
// initialised flag, the preferences guard, string requests, and the catch-all boundary.
#include "entry/lifecycle.h"
#include "host/plugin_globals.h"
#include "host_env.h"
#include "registry/manager.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>
#include <phidsim/control.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fmxhost::StartedScript;

constexpr char16_t kFill = 0xAAAA;  // what the host's buffer held before the call

class LifecycleTest : public ::testing::Test {
protected:
    void TearDown() override {
        send(kFMXT_Shutdown);
        // Leave no queued script behind for other tests.
        while (Manager::GetManager()->ScriptQueueSize() > 0) Manager::GetManager()->PerformAndRemoveFirstScriptInQueue(record);
        gPrefsOpen = false;
    }

    FMX_ExternCallStruct& send(fmx::uchar kind, fmx::uchar parm1 = 0) {
        record = FMX_ExternCallStruct{};
        record.extnVersion = sdkVersion;
        record.whichCall = kind;
        record.parm1 = parm1;
        // The application version at initialise; an idle call's session is 0 (none named).
        record.parm2 = kind == kFMXT_Init ? reinterpret_cast<fmx::ptrtype>(u"19.6.1") : 0;
        record.cStartScript = fmxhost::startScriptCallback();
        HandleExternCall(&record);
        return record;
    }

    fmx::int32 initialise(fmx::int16 version) {
        sdkVersion = version;
        return static_cast<fmx::int32>(static_cast<std::intptr_t>(send(kFMXT_Init).result));
    }

    // A string request into a buffer of `units` code units of which the host says `capacity`
    // are its to fill.
    std::vector<char16_t> getString(fmx::uchar selector, fmx::uint32 capacity, std::size_t units) {
        std::vector<char16_t> buffer(units, kFill);
        record = FMX_ExternCallStruct{};
        record.extnVersion = sdkVersion;
        record.whichCall = kFMXT_GetString;
        record.parm1 = selector;
        record.parm3 = capacity;
        record.result = reinterpret_cast<fmx::ptrtype>(buffer.data());
        HandleExternCall(&record);
        return buffer;
    }

    std::vector<StartedScript> started() const { return testHost.startedScripts(); }

    fmx::int16 sdkVersion = 62;
    FMX_ExternCallStruct record{};  // the call record of the latest message, as the host keeps it
    TestHost testHost;              // receives registrations and script starts
    fmxhost::Registrations& host = testHost.registrations();
};

TEST_F(LifecycleTest, InitialiseAcceptsHostSdkVersions50To255) {
    const struct {
        fmx::int16 version;
        fmx::int32 answer;
    } cases[] = {{49, -1}, {50, 65}, {57, 65}, {255, 65}, {256, -1}, {0, -1}, {-1, -1}, {-32768, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        host.clearLog();
        EXPECT_EQ(initialise(c.version), c.answer);
        EXPECT_EQ(gPlugInInitialized, c.answer == 65);
        EXPECT_EQ(host.functions().size(), c.answer == 65 ? 9u : 0u);
        if (c.answer != 65) {
            EXPECT_TRUE(host.log().empty());
        }

        send(kFMXT_Shutdown);
        EXPECT_FALSE(gPlugInInitialized);
        EXPECT_TRUE(host.functions().empty());
        EXPECT_TRUE(host.steps().empty());
    }
}

bool CreatedADeviceManager(const std::vector<phidsim::Call>& calls) {
    return std::any_of(calls.begin(), calls.end(),
                       [](const phidsim::Call& c) { return c.function == "PhidgetManager_create"; });
}

// In a process of its own: the registry lives for the whole process once created.
TEST_F(LifecycleTest, RejectedVersionCreatesNoRegistryDeathTest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* sim = phidsim_control();
            Manager::GetManager()->Stop();  // as a process whose plug-in was never enabled
            sim->takeLibraryCalls();
            const bool rejected = initialise(49) == -1 && initialise(256) == -1;
            const bool noneCreated = !CreatedADeviceManager(sim->takeLibraryCalls());
            const bool accepted = initialise(50) == 65;
            const bool created = CreatedADeviceManager(sim->takeLibraryCalls());
            std::exit(rejected && noneCreated && accepted && created ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LifecycleTest, RefusedRegistrationAnswersDoNotEnable) {
    host.refuse(fmxhost::Registrations::Op::RegisterFunction, 5);
    EXPECT_EQ(initialise(62), -2);
    EXPECT_FALSE(gPlugInInitialized);
    EXPECT_TRUE(host.functions().empty());
}

namespace {
std::atomic<int> gDecoyStarts{0};
fmx::errcode DecoyStart(const fmx::Text*, const fmx::Text*, fmx::uchar, const fmx::Data*) {
    ++gDecoyStarts;
    return 0;
}
}  // namespace

// The host may free a call's record as soon as the call returns, and calls come from several
// threads: a script starts through the record of the idle call that runs it, never through the
// SDK's global, which the plug-in leaves alone.
TEST_F(LifecycleTest, AScriptStartsThroughTheRecordOfTheIdleCallThatRunsIt) {
    FMX_ExternCallStruct decoy{};
    decoy.cStartScript = DecoyStart;
    gFMX_ExternCallPtr = &decoy;
    gDecoyStarts = 0;
    ASSERT_EQ(initialise(62), 65);
    Manager::GetManager()->AddScriptToQueue(FileMakerScript::CFMScript("Demo.fmp12", "Door"), "p");
    send(kFMXT_Idle, kFMXT_UserIdle);
    EXPECT_EQ(started(), (std::vector<StartedScript>{{"Demo.fmp12", "Door", 0, "p"}}));
    EXPECT_EQ(gDecoyStarts, 0);
    EXPECT_EQ(gFMX_ExternCallPtr, &decoy);
    gFMX_ExternCallPtr = nullptr;
}

TEST_F(LifecycleTest, UnknownCallKindsWriteNothing) {
    for (fmx::uchar kind : {fmx::uchar{2}, fmx::uchar{3}, fmx::uchar{6}, fmx::uchar{8}, fmx::uchar{200}}) {
        record = FMX_ExternCallStruct{};
        record.whichCall = kind;
        record.extnVersion = 62;
        record.result = 0x1234;
        HandleExternCall(&record);
        EXPECT_EQ(record.result, 0x1234u) << int(kind);
        EXPECT_FALSE(gPlugInInitialized);
    }
    HandleExternCall(nullptr);  // no record: nothing to do, and no crash
}

TEST_F(LifecycleTest, IdleRunsOneQueuedScriptAtLevels0And1Only) {
    auto* manager = Manager::GetManager();
    const FileMakerScript::CFMScript door("Demo.fmp12", "Door");
    for (const char* parameter : {"one", "two", "three"}) manager->AddScriptToQueue(door, parameter);

    send(kFMXT_Idle, kFMXT_UserIdle);  // before initialisation
    EXPECT_TRUE(started().empty());

    ASSERT_EQ(initialise(62), 65);
    const struct {
        fmx::uchar level;
        std::size_t startedAfter;
    } levels[] = {{kFMXT_ScriptPaused, 0}, {kFMXT_ScriptRunning, 0}, {kFMXT_Unsafe, 0}, {5, 0},
                  {kFMXT_UserIdle, 1},     {kFMXT_Unsafe, 1},        {kFMXT_UserNotIdle, 2}};
    for (const auto& l : levels) {
        send(kFMXT_Idle, l.level);
        EXPECT_EQ(started().size(), l.startedAfter) << "level " << int(l.level);
    }
    EXPECT_EQ(started(), (std::vector<StartedScript>{{"Demo.fmp12", "Door", 0, "one"}, {"Demo.fmp12", "Door", 0, "two"}}));

    // Shutdown drops what was still queued: the plug-in may be enabled again in this process.
    send(kFMXT_Shutdown);
    send(kFMXT_Idle, kFMXT_UserIdle);
    send(kFMXT_Idle, kFMXT_UserNotIdle);
    EXPECT_EQ(started().size(), 2u);
    EXPECT_EQ(manager->ScriptQueueSize(), 0u);
}

TEST_F(LifecycleTest, PreferencesWhileOpenReturnsAtOnce) {
    gPrefsOpen = true;  // a preferences command is in progress
    send(kFMXT_DoAppPreferences);
    EXPECT_TRUE(gPrefsOpen);  // still that command's, not cleared by the second call

    gPrefsOpen = false;
    send(kFMXT_DoAppPreferences);
    EXPECT_FALSE(gPrefsOpen);
}

// The units [from, to) of a host buffer (char16_t or the host's own 16-bit unit) as a text.
template <class Unit>
std::u16string Text(const std::vector<Unit>& buffer, std::size_t from, std::size_t to) {
    return std::u16string(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                          buffer.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST_F(LifecycleTest, NameEndsWithAZeroWhenTheBufferHasRoom) {
    // The host's buffer is not cleared: without the zero it would show what follows.
    const struct {
        fmx::uint32 capacity;
        std::u16string expected;  // the first 9 units of a 9-unit buffer
    } cases[] = {
        {64, std::u16string(u"Orvanta") + u'\0' + kFill},
        {8, std::u16string(u"Orvanta") + u'\0' + kFill},
        {7, std::u16string(u"Orvanta") + kFill + kFill},  // no room for the zero
        {3, std::u16string(u"Orv") + std::u16string(6, kFill)},
        {0, std::u16string(9, kFill)},
    };
    for (const auto& c : cases) {
        const auto buffer = getString(kFMXT_NameStr, c.capacity, 9);
        EXPECT_EQ(Text(buffer, 0, 9), c.expected) << "capacity " << c.capacity;
    }
}

TEST_F(LifecycleTest, HelpUrlIsAnEmptyText) {
    auto buffer = getString(kFMXT_HelpURLStr, 32, 4);
    EXPECT_EQ(Text(buffer, 0, 4), (std::u16string(1, u'\0') + kFill + kFill + kFill));
    buffer = getString(kFMXT_HelpURLStr, 0, 4);  // no room at all: nothing written
    EXPECT_EQ(Text(buffer, 0, 4), std::u16string(4, kFill));
}

TEST_F(LifecycleTest, DescriptionFillsTheWholeCapacity) {
    const std::u16string description =
        u"Orvanta allows your FileMaker Pro databases to control various types of Phidgets.\\n\\n"
        u"Version 3.1.5 (build 1)";
    auto buffer = getString(kFMXT_AppConfigStr, 200, 210);
    EXPECT_EQ(Text(buffer, 0, description.size()), description);
    EXPECT_EQ(Text(buffer, description.size(), 200), std::u16string(200 - description.size(), u'\0'));
    EXPECT_EQ(Text(buffer, 200, 210), std::u16string(10, kFill));

    buffer = getString(kFMXT_AppConfigStr, 20, 24);
    EXPECT_EQ(Text(buffer, 0, 20), description.substr(0, 20));
    EXPECT_EQ(Text(buffer, 20, 24), std::u16string(4, kFill));
}

TEST_F(LifecycleTest, OptionsAreTheIdAndFlagsWithOneZero) {
    auto buffer = getString(kFMXT_OptionsStr, 64, 16);
    // The 10th character asks for the session and file shutdown messages.
    EXPECT_EQ(Text(buffer, 0, 13), (std::u16string(u"Qzrm1YnYYYn") + u'\0' + kFill));

    buffer = getString(kFMXT_OptionsStr, 5, 8);  // a host that offers less gets no more than that
    EXPECT_EQ(Text(buffer, 0, 8), (std::u16string(u"Qzrm1") + kFill + kFill + kFill));
}

TEST_F(LifecycleTest, OtherSelectorsLeaveTheBufferAlone) {
    for (fmx::uchar selector : {fmx::uchar{130}, fmx::uchar{133}, fmx::uchar{0}, fmx::uchar{255}})
        EXPECT_EQ(getString(selector, 32, 32), std::vector<char16_t>(32, kFill)) << int(selector);
    record = FMX_ExternCallStruct{};
    record.whichCall = kFMXT_GetString;
    record.parm1 = kFMXT_NameStr;
    record.parm3 = 32;
    HandleExternCall(&record);  // no buffer: nothing written, no crash
}

TEST(ReadString, KindsAndCapacity) {
    std::vector<fmx::unichar16> buffer(16, kFill);
    ReadString(buffer.data(), 16, 3);  // no such text
    EXPECT_EQ(buffer, std::vector<fmx::unichar16>(16, kFill));
    ReadString(buffer.data(), 0, kReadStringName);
    EXPECT_EQ(buffer, std::vector<fmx::unichar16>(16, kFill));
    ReadString(buffer.data(), 16, kReadStringDescription);
    EXPECT_EQ(Text(buffer, 0, 16), u"Orvanta allows y");
}

}  // namespace
