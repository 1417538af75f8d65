// Host values to native text and numbers and back, keyword lookup, device arguments, split
// and join, and the number readers of the calculation functions.
#include "functions/calc_boundary.h"
#include "host/supp_func.h"

#include <fmx/fmx_host.h>
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

using fmxhost::makeData;
using fmxhost::makeText;
using fmxhost::toUtf8;

namespace {

TEST(StringFromFmxText, ConvertsToUtf8WithoutNuls) {
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},       // two bytes each
        {u"\u20ac\u20ac", "\xe2\x82\xac\xe2\x82\xac"},       // three bytes each
        {u"\U0001F600", "\xf0\x9f\x98\x80"},                 // a surrogate pair, four bytes
        {std::u16string(u"a\0b\0", 4), "ab"},                // NULs removed, also at the end
    };
    for (const auto& c : cases) {
        const auto text = makeText(toUtf8(c.text));
        ASSERT_EQ(text->GetSize(), c.text.size()) << toUtf8(c.text);
        EXPECT_EQ(StringFromFmxText(*text), c.utf8) << toUtf8(c.text);
    }
}

TEST(StringFromFmxText, LongTextOfThreeByteCharactersIsComplete) {
    const std::string euro = "\xe2\x82\xac";
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += euro;
    EXPECT_EQ(StringFromFmxText(*makeText(expected)), expected);
}

TEST(CharsFromFMText, EndsWithAZeroByte) {
    const auto bytes = CharsFromFMText(*makeText("\xc3\xa9t\xc3\xa9"));
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.data()), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(bytes.back(), '\0');
}

TEST(FMResult, StoresTextAndDecimalIntegers) {
    auto result = makeData("old");
    FMResultFromString("Gr\xc3\xbc\xc3\x9f" "e", *result);
    EXPECT_EQ(toUtf8(*result), "Gr\xc3\xbc\xc3\x9f" "e");

    const std::pair<std::int32_t, std::string> ints[] = {
        {-50, "-50"}, {0, "0"}, {12345, "12345"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
    for (const auto& [value, text] : ints) {
        FMResultFromInt(value, *result);
        EXPECT_EQ(toUtf8(*result), text);
    }
}

TEST(FindFMTextInArray, MatchesWholeWordsIgnoringCase) {
    const char* const keywords[] = {"lastError", "libraryVersion", "\xc3\x84nderung", "LASTERROR"};
    const struct {
        std::string text;
        std::int32_t index;
    } cases[] = {
        {"lastError", 0},       {"LASTERROR", 0},   {"lAsTeRrOr", 0},       // duplicates: the first wins
        {" lastError", -1},     {"lastError ", -1}, {"lastErr", -1},        // no trimming, no prefixes
        {"LIBRARYversion", 1},  {"", -1},           {"\xc3\xa4nderung", 2}, // Latin-1 letters too
    };
    const KeywordIndex index(keywords, 4, keywords);
    for (const auto& c : cases) {
        EXPECT_EQ(FindFMTextInArray(*makeText(c.text), keywords, 4), c.index) << '"' << c.text << '"';
        EXPECT_EQ(index.find(*makeText(c.text)), c.index) << "indexed: \"" << c.text << '"';
    }
    EXPECT_EQ(FindFMTextInArray(*makeText("lastError"), keywords, 0), -1);
    EXPECT_EQ(KeywordIndex(keywords, 0, keywords).find(*makeText("lastError")), -1);
    // Longer than the short-word path: the host's own comparison still decides.
    const std::string longWord(80, 'a');
    const char* const longKeywords[] = {"b", longWord.c_str()};
    EXPECT_EQ(KeywordIndex(longKeywords, 2, longKeywords).find(*makeText(std::string(80, 'A'))), 1);
}

TEST(FindFMTextInArray, LeavesTheArgumentAsItWas) {
    const char* const keywords[] = {"short"};
    const auto text = makeText("SHORT");
    ASSERT_EQ(FindFMTextInArray(*text, keywords, 1), 0);
    EXPECT_EQ(toUtf8(*text), "SHORT");
}

TEST(SnVintFromFmxText, ReadsSerialAndHubPort) {
    const struct {
        std::string text;
        std::int32_t serial;
        std::int32_t hubPort;
    } cases[] = {
        {"123", 123, 0}, {"123:3", 123, 3},   {" 42", 42, 0},  {"12abc", 12, 0},
        {"1:2:3", 1, 2}, {"-1", -1, 0},       {"+7: 4", 7, 4}, {"2147483647", INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        std::int32_t hubPort = -99;
        EXPECT_EQ(SnVintFromFmxText(*makeText(c.text), hubPort), c.serial) << c.text;
        EXPECT_EQ(hubPort, c.hubPort) << c.text;
    }
}

TEST(SnVintFromFmxText, UnreadablePartsThrow) {
    enum Kind { Invalid, OutOfRange };
    const struct {
        std::string text;
        Kind kind;
        std::int32_t hubPortAfter;  // the hub port is read first
    } cases[] = {
        {"123:", Invalid, 0}, {"", Invalid, 0},         {"abc", Invalid, 0},
        {"all", Invalid, 0},  {":5", Invalid, 5},       {"x:7", Invalid, 7},
        {"2147483648", OutOfRange, 0}, {"1:99999999999", OutOfRange, 0},
    };
    for (const auto& c : cases) {
        std::int32_t hubPort = -99;
        if (c.kind == Invalid)
            EXPECT_THROW(SnVintFromFmxText(*makeText(c.text), hubPort), std::invalid_argument) << c.text;
        else
            EXPECT_THROW(SnVintFromFmxText(*makeText(c.text), hubPort), std::out_of_range) << c.text;
        EXPECT_EQ(hubPort, c.hubPortAfter) << c.text;
    }
}

TEST(SplitAndJoin, KeepEmptyFields) {
    using V = std::vector<std::string>;
    const struct {
        std::string text;
        std::string separator;
        V fields;
    } cases[] = {
        {"", ",", {}},
        {"a", ",", {"a"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {",", ",", {"", ""}},
        {"one\r\ntwo\r\n", "\r\n", {"one", "two", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.text, c.separator), c.fields) << c.text;
        EXPECT_EQ(joinList(c.fields, c.separator), c.text) << c.text;
    }
    EXPECT_EQ(joinList({"only"}, "\r"), "only");
    EXPECT_EQ(joinList({"a", "b", "c"}, "\r"), "a\rb\rc");
}

TEST(NumberReaders, ReadLikeTheStandardConversions) {
    using namespace orvanta;
    const std::pair<std::string, std::int32_t> ints[] = {{"7", 7}, {" -3x", -3}, {"2,5", 2}, {"0012", 12}};
    for (const auto& [text, value] : ints) EXPECT_EQ(ReadInt(text), value) << text;

    const std::pair<std::string, double> decimals[] = {
        {"2.5", 2.5}, {" -0.25abc", -0.25}, {"1e3", 1000.0}, {"1,5", 1.0}, {"+4", 4.0}, {"0x10", 0.0}};
    for (const auto& [text, value] : decimals) EXPECT_DOUBLE_EQ(ReadDouble(text), value) << text;
    EXPECT_DOUBLE_EQ(ReadDoubleCommaAsPoint("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(ReadDoubleCommaAsPoint(" 20,25 V"), 20.25);

    for (const char* bad : {"", "abc", ".", "-", "+-1", " ", "inf", "nan"}) {
        EXPECT_THROW(ReadDouble(bad), std::invalid_argument) << bad;
        EXPECT_THROW(ReadInt(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(ReadDouble("1e999"), std::out_of_range);
    EXPECT_THROW(ReadInt("-2147483649"), std::out_of_range);

    std::int32_t out = 99;
    EXPECT_FALSE(TryReadInt("x", out));
    EXPECT_EQ(out, 99);
    EXPECT_TRUE(TryReadInt("-8", out));
    EXPECT_EQ(out, -8);
}

}  // namespace
