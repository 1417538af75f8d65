// PluginHost against a minimal plug-in: loading, lifecycle messages, registrations, calls with
// the host's argument-count check, calculations evaluated by the host, started scripts.
#include "plugin_host.h"

#include <gtest/gtest.h>
#include <orvanta/build_paths.h>

#include <thread>

namespace {

using fmxhost::HostError;
using fmxhost::PluginHost;

class FmxPluginHost : public ::testing::Test {
protected:
    PluginHost host{orvanta::build::kFakePluginPath};
};

TEST(FmxPluginHostLoad, ALibraryThatCannotBeLoadedOrHasNoEntryPointIsAnError) {
    EXPECT_THROW(PluginHost("/nonexistent/Plugin.so"), HostError);
    EXPECT_THROW(PluginHost(orvanta::build::kFakePluginPath, {"/nonexistent/libphidget22.so.0"}), HostError);
    // A library without FMExternCallProc.
    EXPECT_THROW(PluginHost("libm.so.6"), HostError);
}

// Every field of the extern-call record as FileMaker fills it, on every call.
TEST_F(FmxPluginHost, TheRecordIsFilledAsTheHostFillsIt) {
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    const std::u16string filled =
        u"version=62 unusedID=-1 entryPoint=own unusedFlag=0 instanceID=set cStartScript=set cCurrentEnv=set";
    struct Case {
        fmx::uchar idleLevel;
        fmx::uint64 session;
        bool mainThread;
        const char16_t* idle;
    };
    // unsafeCalls: level 4, or any call that does not come from the host's main thread.
    const Case cases[] = {
        {kFMXT_Unsafe, 0, true, u" unsafeIdle=1 idleSession=0"},
        {kFMXT_UserNotIdle, 0, true, u" unsafeIdle=0 idleSession=0"},
        {kFMXT_ScriptRunning, 7, true, u" unsafeIdle=0 idleSession=7"},
        {kFMXT_UserNotIdle, 9, false, u" unsafeIdle=1 idleSession=9"},
        {kFMXT_UserNotIdle, 0, false, u" unsafeIdle=1 idleSession=0"},
    };
    for (const Case& c : cases) {
        if (c.mainThread)
            host.idle(c.idleLevel, c.session);
        else
            std::thread([&] { host.idle(c.idleLevel, c.session); }).join();
        EXPECT_EQ(host.getString(200, 256), filled + c.idle + u" startAnswer=0") << int(c.idleLevel);
    }
}

TEST_F(FmxPluginHost, SessionMessagesAreSentOnlyWhenTheOptionsAskForThem) {
    // The fake plug-in gives no options: its 10th character is not "Y".
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    EXPECT_FALSE(host.sessionShutdown(3));
    EXPECT_FALSE(host.fileShutdown(3, host.file().id()));
    EXPECT_FALSE(host.schemaChange("{}"));
}

TEST_F(FmxPluginHost, InitialiseAnswersAndRegistrationsAreKeptInOrder) {
    EXPECT_EQ(host.initialise(49), kBadExtnVersion);
    EXPECT_FALSE(host.initialised());
    EXPECT_TRUE(host.functions().empty());

    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    EXPECT_TRUE(host.initialised());
    ASSERT_EQ(host.functions().size(), 3u);
    EXPECT_EQ(host.functions()[0].name, "Fake_Echo");
    EXPECT_EQ(host.functions()[2].name, "Fake_Fail");
    ASSERT_EQ(host.steps().size(), 1u);
    EXPECT_EQ(host.steps()[0].name, "Fake Echo");

    host.shutdown();
    EXPECT_FALSE(host.initialised());
    EXPECT_TRUE(host.functions().empty());
    EXPECT_TRUE(host.steps().empty());
}

TEST_F(FmxPluginHost, ARefusedRegistrationReachesThePlugin) {
    host.registrations().refuse(fmxhost::Registrations::Op::RegisterStep, 201, 5);
    EXPECT_EQ(host.initialise(62), kDoNotEnable);
    EXPECT_TRUE(host.functions().empty());  // the plug-in withdrew what it had registered
}

TEST_F(FmxPluginHost, CallsPassArgumentsAndSessionAndCheckTheArgumentCount) {
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    const auto r = host.call("fake_echo", {"a", "\xC3\xA9", ""}, 77);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.text, "session=77 id=1 args=a|\xC3\xA9|");
    EXPECT_EQ(host.call("Fake_Echo", {}).text, "session=1 id=1 args=");

    EXPECT_THROW(host.call("Fake_Eval", {}), HostError);          // below the minimum
    EXPECT_THROW(host.call("Fake_Fail", {"1", "2", "3"}), HostError);  // above the maximum
    EXPECT_EQ(host.call("Fake_Fail", {"1", "2"}).error, 7);
    EXPECT_THROW(host.call("Nobody", {}), HostError);
}

TEST_F(FmxPluginHost, TheHostEvaluatesFilePathAndScriptNamesOfItsFile) {
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    host.file().setName("Inventory.fmp12");
    host.file().setScripts({"Door", "Alarm"});
    EXPECT_EQ(host.call("Fake_Eval", {"Get(FilePath)"}).text, "file:/Users/Shared/Inventory.fmp12");
    EXPECT_EQ(host.call("Fake_Eval", {"ScriptNames( \"Inventory.fmp12\" )"}).text, "Door\rAlarm");
    EXPECT_EQ(host.call("Fake_Eval", {"ScriptNames( \"Demo.fmp12\" )"}).text,
              "error " + std::to_string(fmxhost::kErrFileMissing));
}

TEST_F(FmxPluginHost, StartedScriptsAreRecordedAndHandedToTheListener) {
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    host.file().setName("Other.fmp12");
    host.file().setScripts({"door"});  // script names are found in any case
    std::vector<std::string> heard;
    host.setScriptListener([&](const fmxhost::StartedScript& s) { heard.push_back(s.scriptName); });
    host.idle(kFMXT_UserNotIdle);  // the fake plug-in starts its script only at level 0
    EXPECT_TRUE(host.startedScripts().empty());
    host.idle(kFMXT_UserIdle);
    ASSERT_EQ(host.startedScripts().size(), 1u);
    EXPECT_EQ(host.startedScripts()[0], (fmxhost::StartedScript{"Other.fmp12", "Door", 0, "12345:0\r2\r1"}));
    EXPECT_EQ(heard, std::vector<std::string>{"Door"});
    EXPECT_TRUE(host.refusedScripts().empty());
}

TEST_F(FmxPluginHost, AScriptTheFileDoesNotHaveIsRefused) {
    ASSERT_EQ(host.initialise(62), kCurrentExtnVersion);
    const struct {
        const char* file;
        std::vector<std::string> scripts;
        fmx::errcode answer;
    } cases[] = {
        {"Other.fmp12", {"Alarm"}, fmxhost::kErrScriptMissing},
        {"Other.fmp12", {}, fmxhost::kErrScriptMissing},
        {"Demo.fmp12", {"Door"}, fmxhost::kErrFileMissing},  // the script of a file that is not open
        {"Other.fmp12", {"Door"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        host.file().setName(c.file);
        host.file().setScripts(c.scripts);
        const std::size_t started = host.startedScripts().size();
        const std::size_t refused = host.refusedScripts().size();
        host.idle(kFMXT_UserIdle);
        EXPECT_EQ(host.getString(200, 256).ends_with(u" startAnswer=" + fmxhost::toUtf16(std::to_string(c.answer))),
                  true);
        EXPECT_EQ(host.startedScripts().size(), started + (c.answer == 0));
        ASSERT_EQ(host.refusedScripts().size(), refused + (c.answer != 0));
        if (c.answer) {
            EXPECT_EQ(host.refusedScripts().back().error, c.answer);
        }
    }
}

TEST_F(FmxPluginHost, GetStringHandsOverABufferOfTheGivenCapacity) {
    EXPECT_EQ(host.getStringBuffer(kFMXT_NameStr, 6, u'#'), (std::u16string(u"Fake") + u'\0' + u'#'));
    EXPECT_EQ(host.getStringBuffer(kFMXT_NameStr, 2, u'#'), u"Fa");
    EXPECT_EQ(host.getStringBuffer(kFMXT_AppConfigStr, 3, u'#'), u"###");
    EXPECT_EQ(host.getString(kFMXT_NameStr, 64), u"Fake");
    // Not cleared by the host: what the plug-in leaves unwritten is not zero.
    EXPECT_EQ(host.getStringBuffer(kFMXT_AppConfigStr, 3), u"###");
    EXPECT_EQ(host.getString(kFMXT_AppConfigStr, 3), u"###");
}

}  // namespace
