// The console's line syntax: calculations with text and number arguments, command words,
// and how results are shown.
#include "calc_parser.h"

#include <gtest/gtest.h>

namespace {

using console::Calculation;
using console::parseCalculation;

// An expected value lists the function name, the argument texts in order, and the zero-based
// positions of the arguments written as bare numbers. In the Phidget_Read case only the third
// argument is unquoted, so the last list is {2}, while its text "2" still stands among the texts.
TEST(ConsoleCalcParser, ReadsNamesTextsAndNumbers) {
    struct Case {
        const char* line;
        Calculation expected;
    };
    // These are C++ literals, so each backslash the parser sees is written twice. In a quoted text
    // a bare ¶ (bytes C2 B6) becomes a carriage return, and a backslash before it keeps the ¶. The
    // literal is split before "b" because a hex escape would otherwise take b as another digit.
    const Case cases[] = {
        {"Phidget_Version()", {"Phidget_Version", {}, {}}},
        {"  Phidget_Version (   )  ", {"Phidget_Version", {}, {}}},
        {"Phidget_Version( \"long\" )", {"Phidget_Version", {"long"}, {}}},
        {"Phidget_Read( \"12345\" ; \"inputState\" ; 2 )", {"Phidget_Read", {"12345", "inputState", "2"}, {2}}},
        {"F(\"a;b)\";\"\")", {"F", {"a;b)", ""}, {}}},
        {"F( \"say \\\"hi\\\"\" ; \"C:\\\\dir\" )", {"F", {"say \"hi\"", "C:\\dir"}, {}}},
        {"F( \"a\xC2\xB6" "b\" ; \"\\\xC2\xB6\" )", {"F", {"a\rb", "\xC2\xB6"}, {}}},
        {"F( \"2,5\" )", {"F", {"2,5"}, {}}},
        {"F( -1 ; +3 ; 2.5 ; .5 ; 7. ; 1e3 ; -2.5E-2 )", {"F", {"-1", "+3", "2.5", ".5", "7.", "1e3", "-2.5E-2"}, {0, 1, 2, 3, 4, 5, 6}}},
        {"F(12;\"x\")", {"F", {"12", "x"}, {0}}},
        {"_f2( 0 )", {"_f2", {"0"}, {0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseCalculation(c.line), c.expected);
    }
}

TEST(ConsoleCalcParser, NumbersReachTheHostAsNumbersAndQuotedOnesAsTexts) {
    const auto values = parseCalculation("F( 0.5 ; \"0.5\" ; -2.5E-2 ; +3 ; 7. )").values();
    // Stops the test here if the count is wrong, since the lines below index up to values[4].
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].number, 0.5);
    EXPECT_FALSE(values[1].number.has_value());
    EXPECT_EQ(values[1].text, "0.5");
    // The comparison is exact and also fails when number is empty, so the exponent form must
    // convert to the same double as the literal -0.025.
    EXPECT_EQ(values[2].number, -0.025);
    EXPECT_EQ(values[3].number, 3.0);
    EXPECT_EQ(values[4].number, 7.0);
    // Well formed, but no host number can hold it.
    EXPECT_THROW(parseCalculation("F( 1e999 )").values(), fmxhost::CalcSyntaxError);
}

TEST(ConsoleCalcParser, RefusesMalformedLines) {
    // A decimal comma is refused outside quotes, although "2,5" in quotes is accepted as text. The
    // case with \\n holds a backslash and the letter n, an escape the parser does not know.
    const char* cases[] = {
        "",
        "Phidget_Version",
        "Phidget_Version(",
        "Phidget_Version( \"long\"",
        "Phidget_Version( \"long )",
        "Phidget_Version( long )",
        "F( 2,5 )",
        "F( 12abc )",
        "F( - )",
        "F( 1e )",
        "F( \"a\" \"b\" )",
        "F( \"a\" ; )",
        "F( ; \"a\" )",
        "F( \"a\" , \"b\" )",
        "F( \"\\n\" )",
        "F() x",
        "2F()",
        "F G()",
    };
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        // values() is not called here, so parsing alone has to refuse the line.
        EXPECT_THROW(parseCalculation(line), fmxhost::CalcSyntaxError);
    }
}

TEST(ConsoleCalcParser, SplitsCommandWordsWithQuotedParts) {
    using W = std::vector<std::string>;
    EXPECT_EQ(console::splitWords("  attach 12345 0 2\tDigitalInput "), (W{"attach", "12345", "0", "2", "DigitalInput"}));
    // A quote may open in the middle of a word. The quotes are dropped and the blanks between them
    // kept, and text touching the closing quote joins the same word, so "a b"c gives the one word
    // a bc.
    EXPECT_EQ(console::splitWords("attach 1 0 0 LCD deviceName=\"Text LCD\" \"a b\"c"),
              (W{"attach", "1", "0", "0", "LCD", "deviceName=Text LCD", "a bc"}));
    EXPECT_EQ(console::splitWords(""), W{});
    EXPECT_THROW(console::splitWords("set x \"open"), fmxhost::CalcSyntaxError);
}

TEST(ConsoleCalcParser, DisplayShowsLineBreaksOnOneLine) {
    // A carriage return is shown as ¶, while the line feed below becomes a backslash and an n. The
    // expected literal is split after each ¶ so that the digits 2 and 1 are not read as part of
    // the hex escape.
    EXPECT_EQ(console::displayText("12345:0\r2\r1"), "12345:0\xC2\xB6" "2\xC2\xB6" "1");
    EXPECT_EQ(console::displayText("a\nb"), "a\\nb");
    EXPECT_EQ(console::displayText(""), "");
}

}  // namespace
