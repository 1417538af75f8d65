// The host's answers to the calculations a plug-in evaluates: its file path and the script
// names of a file.
#include "host_file.h"

#include <gtest/gtest.h>

namespace {

TEST(FmxHostFile, AnswersFilePathAndScriptNames) {
    struct Case {
        const char* expression;
        fmx::errcode error;
        const char* value;
    };
    // Function names match in any case and with blanks around their parts, but the file name must
    // match exactly. A well-formed call for another file gives kErrFileMissing, while bad syntax
    // or an unsupported function gives kErrCalculation. Script names come back in list order with
    // a carriage return between them and none at the end.
    const Case cases[] = {
        {"Get(FilePath)", 0, "file:/Users/Shared/Inventory.fmp12"},
        {"  get ( filepath )  ", 0, "file:/Users/Shared/Inventory.fmp12"},
        {"ScriptNames( \"Inventory.fmp12\" )", 0, "Door\rAlarm\rDoor Alarm"},
        {"scriptnames(\"Inventory.fmp12\")", 0, "Door\rAlarm\rDoor Alarm"},
        {"ScriptNames( \"inventory.fmp12\" )", fmxhost::kErrFileMissing, ""},   // names are exact
        {"ScriptNames( \"Other.fmp12\" )", fmxhost::kErrFileMissing, ""},
        {"ScriptNames( \"Inventory.fmp12\"", fmxhost::kErrCalculation, ""},
        {"ScriptNames( \"Inventory.fmp12\" ) x", fmxhost::kErrCalculation, ""},
        {"ScriptNames( \"Invent\"ory.fmp12\" )", fmxhost::kErrCalculation, ""},  // a bare quote ends the text
        {"ScriptNames( Inventory.fmp12 )", fmxhost::kErrCalculation, ""},
        {"Get(CurrentDate)", fmxhost::kErrCalculation, ""},
        {"Length( \"x\" )", fmxhost::kErrCalculation, ""},
        {"", fmxhost::kErrCalculation, ""},
    };
    // One object serves all cases, so a failed evaluation must not disturb the ones after it.
    fmxhost::HostFile file("Inventory.fmp12", {"Door", "Alarm", "Door Alarm"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto r = file.evaluate(fmxhost::toUtf16(c.expression));
        EXPECT_EQ(r.error, c.error);
        // The value is checked on failure too: it must then be empty.
        EXPECT_EQ(fmxhost::toUtf8(r.value), c.value);
    }
}

TEST(FmxHostFile, ScriptNamesReadsEscapesInTheFileName) {
    fmxhost::HostFile file("My \"Best\" \\ File.fmp12", {"Door"});
    const auto r = file.evaluate(fmxhost::toUtf16("ScriptNames( \"My \\\"Best\\\" \\\\ File.fmp12\" )"));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(fmxhost::toUtf8(r.value), "Door");
    // With no scripts left, the next lookup must still answer error 0: an empty list is not a
    // missing file.
    file.setScripts({});
    file.setName("Pilcrow \xC2\xB6.fmp12");
    EXPECT_EQ(file.evaluate(fmxhost::toUtf16("ScriptNames( \"Pilcrow \\\xC2\xB6.fmp12\" )")).error, 0);
    EXPECT_EQ(file.evaluate(fmxhost::toUtf16("ScriptNames( \"Pilcrow \xC2\xB6.fmp12\" )")).error,
              fmxhost::kErrFileMissing);  // a bare ¶ is a carriage return
}

}  // namespace
