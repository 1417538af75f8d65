// The script runner: the calculation's file name, whether a script exists in it, and starting
// a script with a parameter through the host.
#include "host/fm_script.h"
#include "host/plugin_globals.h"
#include "host_env.h"
#include "host_fixture.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>
#include <host_file.h>

#include <string>
#include <vector>

namespace {

using FileMakerScript::GetFileName;
using FileMakerScript::IsScriptNameValidInFile;

TEST(GetFileName, KeepsWhatFollowsTheLastSeparators) {
    const std::string longFolder(5000, 'd');
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"file:/Users/Shared/Inventory.fmp12", "Inventory.fmp12"},
        {"fmnet:/10.0.0.2/Sales.fmp12", "Sales.fmp12"},
        {"file:/C:/Data\\Old\\Inventory.fmp12", "Inventory.fmp12"},
        {"file:/server\\share/Inventory.fmp12", "Inventory.fmp12"},  // backslash only before the last slash
        {"a\\b/c\\d.fmp12", "d.fmp12"},
        {"Inventory.fmp12", "Inventory.fmp12"},
        {"file:/Users/B\xc3\xbc" "cher.fmp12", "B\xc3\xbc" "cher.fmp12"},
        {"file:/Users/Shared/", ""},
        {"", ""},
        {"file:/" + longFolder + "/Long.fmp12", "Long.fmp12"},  // a long path keeps its end
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.answer("Get(FilePath)", c.path);
        EXPECT_EQ(GetFileName(env.env()), c.name) << c.path.substr(0, 60);
        EXPECT_EQ(env.asked(), std::vector<std::string>{"Get(FilePath)"});
    }
}

TEST(GetFileName, EvaluationErrorGivesEmptyName) {
    FakeEnvironment env;  // answers nothing
    EXPECT_EQ(GetFileName(env.env()), "");
}

TEST(IsScriptNameValidInFile, MatchesWholeLinesIgnoringCase) {
    const struct {
        std::string scripts;
        std::string name;
        bool valid;
    } cases[] = {
        {"Door\rWindow Open\rLights", "Door", true},
        {"Door\rWindow Open\rLights", "DOOR", true},
        {"Door\rWindow Open\rLights", "Lights", true},
        {"Door\rWindow Open\rLights", "Window Open", true},
        {"Door\rWindow Open\rLights", "Open", false},       // only the end of a longer name
        {"Door\rWindow Open\rLights", "Window", false},     // only the start
        {"Door\rWindow Open\rLights", "Do", false},
        {"Door\rWindow Open\rLights", "", false},
        {"Door\r\rLights", "", true},                         // an empty line
        {"", "Door", false},
        {"T\xc3\xbcr", "T\xc3\x9cR", true},                   // case of letters beyond ASCII
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.answer("ScriptNames( \"Demo.fmp12\" )", c.scripts);
        EXPECT_EQ(IsScriptNameValidInFile(c.name, "Demo.fmp12", env.env()), c.valid) << '"' << c.name << '"';
    }
}

TEST(IsScriptNameValidInFile, FileNameIsATextLiteral) {
    const struct {
        std::string file;
        std::string calculation;  // what the host is asked to evaluate
    } cases[] = {
        {"Demo.fmp12", R"(ScriptNames( "Demo.fmp12" ))"},
        {R"(My "Best".fmp12)", R"(ScriptNames( "My \"Best\".fmp12" ))"},
        {R"(a\b.fmp12)", R"(ScriptNames( "a\\b.fmp12" ))"},
        {R"(x" ) & "Door)", R"(ScriptNames( "x\" ) & \"Door" ))"},
        {R"(end\)", R"(ScriptNames( "end\\" ))"},
    };
    for (const auto& c : cases) {
        FakeEnvironment env;
        env.answer(c.calculation, "Door\rLights");
        EXPECT_TRUE(IsScriptNameValidInFile("lights", c.file, env.env())) << c.file;
        EXPECT_EQ(env.asked(), std::vector<std::string>{c.calculation});
    }
}

TEST(IsScriptNameValidInFile, EvaluationErrorMeansInvalid) {
    FakeEnvironment env;  // knows no file
    EXPECT_FALSE(IsScriptNameValidInFile("Door", "Other.fmp12", env.env()));
}

// Against the host's own reading of calculations: a file whose name holds a double quote, a
// backslash or a pilcrow still finds its scripts.
TEST(IsScriptNameValidInFile, HostFindsScriptsOfAnyFileName) {
    for (const std::string file : {"Demo.fmp12", R"(My "Best".fmp12)", R"(back\slash.fmp12)", "\xc3\x9c" "bung.fmp12",
                                   "Notes \xc2\xb6 2026.fmp12"}) {
        fmxhost::HostFile host(file, {"Door", "Window Open"});
        fmxhost::CallEnvironment environment(host, 1);
        const auto env = fmxhost::makeExprEnv(environment);
        EXPECT_TRUE(IsScriptNameValidInFile("window open", file, *env)) << file;
        EXPECT_FALSE(IsScriptNameValidInFile("Window", file, *env)) << file;
    }
}

TEST(DoScript, StartsTheScriptWithItsParameter) {
    TestHost host;
    host.installCallRecord();
    FileMakerScript::DoScript(host.callRecord(), "Demo.fmp12", "Door", "12345:0\r2\r1");
    const FileMakerScript::CFMScript script("B\xc3\xbc" "cher.fmp12", "T\xc3\xbcr \xc3\xb6" "ffnen");
    script.DoScriptWithParams(host.callRecord(), "K\xc3\xbc" "che\r\xe2\x82\xac\r\xe4\xb8\x80");  // Küche, €, 一
    EXPECT_EQ(host.startedScripts(),
              (std::vector<fmxhost::StartedScript>{
                  {"Demo.fmp12", "Door", 0, "12345:0\r2\r1"},
                  {"B\xc3\xbc" "cher.fmp12", "T\xc3\xbcr \xc3\xb6" "ffnen", 0,
                   "K\xc3\xbc" "che\r\xe2\x82\xac\r\xe4\xb8\x80"}}));
}

TEST(DoScript, HostAnswerIsIgnoredAndNoHostMeansNothing) {
    TestHost host;
    host.installCallRecord();
    {
        fmxhost::ScopedScriptListener refusing([](const fmxhost::StartedScript&) { return fmx::errcode{100}; });
        EXPECT_EQ(FileMakerScript::DoScript(host.callRecord(), "Demo.fmp12", "Missing", "p"), 100);
    }
    host.callRecord().cStartScript = nullptr;
    EXPECT_EQ(FileMakerScript::DoScript(host.callRecord(), "Demo.fmp12", "Door", "p"), -1);
    EXPECT_TRUE(host.startedScripts().empty());
}

}  // namespace
