// The number forms of gateway argument lines and the reading of gateway replies.
#include "channels/channel_base.h"
#include "channels/rfid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

TEST(GatewayForm, ArgumentsAreDecimalIntegersAndSixDecimalReals) {
    EXPECT_EQ(gatewayArgument(2.5), "2.500000");
    EXPECT_EQ(gatewayArgument(-0.0125), "-0.012500");
    EXPECT_EQ(gatewayArgument(0.5 * 255), "127.500000");
    EXPECT_EQ(gatewayArgument(1e20), "100000000000000000000.000000");
    EXPECT_EQ(gatewayArgument(-7), "-7");
    EXPECT_EQ(gatewayArgument(9000000000LL), "9000000000");
    EXPECT_EQ(gatewayArgument(SCREEN_SIZE_2x20), "7");
}

TEST(GatewayForm, WholeNumbersAreReadFromTheStartOfTheLineRealsAreTheWholeLine) {
    struct Row {
        std::string line;
        bool integerOk;
        long long integer;
        bool realOk;
        double real;
    };
    const Row rows[] = {
        {"12", true, 12, true, 12},
        {"12abc", true, 12, false, 0},  // a code line "0 responding" reads 0; a real has no tail
        {"  -3", true, -3, true, -3},
        {"+4", true, 4, true, 4},
        {"1.5", true, 1, true, 1.5},
        {" 2.5 ", true, 2, true, 2.5},
        {"1.5e3", true, 1, true, 1500},
        {"0.", true, 0, true, 0},
        {"0." + std::string(400, '0') + "1", true, 0, true, 0},  // below a double: zero
        {"1e-400", true, 1, true, 0},
        {"-1e-400", true, -1, true, -0.0},
        {"1e400", true, 1, false, 0},  // beyond a double: malformed
        {"0x10", true, 0, false, 0},
        {"nan", false, 0, false, 0},
        {"inf", false, 0, false, 0},
        {"-infinity", false, 0, false, 0},
        {".5", false, 0, false, 0},
        {"1.5abc", true, 1, false, 0},
        {"1e", true, 1, false, 0},
        {"9223372036854775807", true, 9223372036854775807LL, true, 9223372036854775807.0},
        {"9223372036854775808", false, 0, true, 9223372036854775808.0},  // beyond 64 bits
        {"abc", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.substr(0, 40));
        long long i = -99;
        double d = -99;
        EXPECT_EQ(readGatewayInteger(row.line, i), row.integerOk);
        EXPECT_EQ(readGatewayReal(row.line, d), row.realOk);
        if (row.integerOk) {
            EXPECT_EQ(i, row.integer);
        }
        if (row.realOk) {
            EXPECT_DOUBLE_EQ(d, row.real);
            EXPECT_EQ(std::signbit(d), std::signbit(row.real));
        }
    }
}

TEST(GatewayForm, AWholeNumberBeyondTheAccessorsTypeIsMalformed) {
    struct Row {
        const char* line;
        bool asInt;
        bool asUnsigned;
        bool asLongLong;
        bool asBool;
    };
    const Row rows[] = {
        {"1", true, true, true, true},
        {"0", true, true, true, true},
        {"-1", true, false, true, false},
        {"2", true, true, true, false},
        {"4294967295", false, true, true, false},
        {"4294967296", false, false, true, false},
        {"4294967297", false, false, true, false},
        {"4294967298", false, false, true, false},
        {"-2147483648", true, false, true, false},
        {"-2147483649", false, false, true, false},
        {"99999999999999999999", false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        int i = 7;
        std::uint32_t u = 7;
        long long ll = 7;
        bool b = false;
        EXPECT_EQ(readGatewayValue(row.line, i), row.asInt);
        EXPECT_EQ(readGatewayValue(row.line, u), row.asUnsigned);
        EXPECT_EQ(readGatewayValue(row.line, ll), row.asLongLong);
        EXPECT_EQ(readGatewayValue(row.line, b), row.asBool);
        if (!row.asInt) {
            EXPECT_EQ(i, 7);  // nothing is written when the line is refused
        }
        if (!row.asUnsigned) {
            EXPECT_EQ(u, 7u);
        }
    }
}

TEST(GatewayForm, AGetterTakesItsCodeFromLineOneAndItsValueFromLineTwo) {
    struct Row {
        Lines reply;
        int code;
        double value;
    };
    const Row rows[] = {
        {{"0", "17.25"}, 0, 17.25},
        {{"52", "0"}, 52, 0.0},  // the value is delivered whatever the code
        {{"0", "1.5", "ignored"}, 0, 1.5},
        {{}, 4, -1},
        {{"word", "1"}, 4, -1},
        {{"0"}, 4, -1},
        {{"0", "none"}, 4, -1},
        {{"-1"}, -1, -1},  // a request that timed out: its code, no value
        {{"52"}, 52, -1},  // an error reply without a value
        // A code beyond 32 bits is no code: the reply is malformed, whatever its value says.
        {{"4294967296", "17.25"}, 4, -1},
        {{"-2147483649", "17.25"}, 4, -1},
        {{"2147483647"}, 2147483647, -1},
        {{"-2147483648"}, -2147483648, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.reply));
        const GatewayReply reply = readGatewayReply(row.reply);
        double value = -1;
        const int code = readGatewayValues(reply, &value, 1) ? reply.code : gatewayGetFailure(reply);
        EXPECT_EQ(code, row.code);
        EXPECT_DOUBLE_EQ(value, row.value);
    }
}

TEST(GatewayForm, ATimedOutRequestReportsMinusOne) {
    const GatewayReply reply = readGatewayReply({"-1"});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.code, -1);
}

TEST(GatewayForm, AnArrayGetterReadsOneLinePerElement) {
    double axes[3] = {};
    const GatewayReply reply = readGatewayReply({"0", "0.1", "0.2", "9.8"});
    ASSERT_TRUE(readGatewayValues(reply, axes, 3));
    EXPECT_DOUBLE_EQ(axes[0], 0.1);
    EXPECT_DOUBLE_EQ(axes[1], 0.2);
    EXPECT_DOUBLE_EQ(axes[2], 9.8);
    EXPECT_FALSE(readGatewayValues(readGatewayReply({"0", "0.1", "0.2"}), axes, 3));
}

TEST(GatewayForm, ATagReplyCarriesTheProtocolThenTheTagText) {
    PhidgetRFID_Protocol protocol{};
    std::string tag;
    EXPECT_EQ(readTagReply(readGatewayReply({"0", "2", "0108a3b2c4 x"}), &protocol, tag), 0);
    EXPECT_EQ(protocol, PROTOCOL_ISO11785_FDX_B);
    EXPECT_EQ(tag, "0108a3b2c4 x");

    tag = "kept";
    EXPECT_EQ(readTagReply(readGatewayReply({"0", "3"}), &protocol, tag), 4);
    EXPECT_EQ(protocol, PROTOCOL_PHIDGETS);  // reached before the missing line
    EXPECT_EQ(tag, "kept");
    EXPECT_EQ(readTagReply(readGatewayReply({"0", "x", "tag"}), &protocol, tag), 4);
    EXPECT_EQ(readTagReply(readGatewayReply({}), &protocol, tag), 4);
    EXPECT_EQ(readTagReply(readGatewayReply({"-1"}), &protocol, tag), -1);
    // A protocol number the library does not have is no protocol.
    EXPECT_EQ(readTagReply(readGatewayReply({"0", "17", "tag"}), &protocol, tag), 4);
    EXPECT_EQ(protocol, PROTOCOL_PHIDGETS);
}

TEST(GatewayForm, RealsForIntegersAreTruncatedAndHeldToTheirRange) {
    EXPECT_EQ(truncateTo<long long>(1234.9), 1234);
    EXPECT_EQ(truncateTo<long long>(-1234.9), -1234);
    EXPECT_EQ(truncateTo<int>(1e12), 2147483647);
    EXPECT_EQ(truncateTo<int>(-1e12), -2147483647 - 1);
    EXPECT_EQ(truncateTo<int>(std::nan("")), 0);
    EXPECT_EQ(truncateTo<unsigned>(4294967296.0), 4294967295u);
}

}  // namespace
