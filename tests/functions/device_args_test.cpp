// The shared rules of the calculation functions: result texts, the channel choice rules and
// the channel lookup.
#include "functions/device_args.h"
#include "functions_fixture.h"

namespace functions_test {
namespace {

using namespace orvanta;

TEST(ResultText, DecimalsAreTrimmedOnlyAfterAPoint) {
    const struct {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"21.500000", "21.5"}, {"3.000000", "3"},   {"1000000.000000", "1000000"}, {"0.000000", "0"},
        {"-0.500000", "-0.5"}, {"100", "100"},     {"", ""},                       {"2.50", "2.5"},
        {"45.000000\r21.500000", "45.000000\r21.5"},  // several readings: only the last loses zeros
    };
    for (const auto& c : cases) EXPECT_EQ(Trimmed(c.text), c.trimmed) << c.text;
}

TEST(ResultText, DecimalsHaveSixDigitsAfterThePoint) {
    EXPECT_EQ(DecimalText(2.5), "2.500000");
    EXPECT_EQ(DecimalText(-0.0125), "-0.012500");
    EXPECT_EQ(DecimalText(1234567.0000004), "1234567.000000");
    EXPECT_EQ(DecimalText(1e20), "100000000000000000000.000000");
    // Rounding to zero from below gives no minus sign.
    EXPECT_EQ(DecimalText(-0.0), "0.000000");
    EXPECT_EQ(DecimalText(-0.0000001), "0.000000");
    EXPECT_EQ(DecimalText(-0.0000006), "-0.000001");
    EXPECT_EQ(IntegerText(-50), "-50");
}

class ChannelRules : public FunctionsTest {
protected:
    static inline std::vector<const PhidgetHandlers*> asked;
    static int Answer(PhidgetHandlers& w, int& answers) {
        asked.push_back(&w);
        return ++answers;
    }
};

TEST_F(ChannelRules, FirstLastAndOpenFirstMatch) {
    const auto input = make(channelSpec(PHIDCHCLASS_DIGITALINPUT, 900));
    const auto closedOutput = make(channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 900), false);
    const auto openOutput = make(channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 900, 0, 1));
    const ChannelList list{input, closedOutput, openOutput};
    using Fn = int (*)(PhidgetHandlers&, int&);
    const ClassCall<Fn> outputs[] = {{PHIDCHCLASS_DIGITALOUTPUT, Answer}};
    const ClassCall<Fn> thermometers[] = {{PHIDCHCLASS_TEMPERATURESENSOR, Answer}};

    const struct {
        Rule rule;
        std::vector<const PhidgetHandlers*> asked;
        int code;
    } cases[] = {
        {Rule::First, {closedOutput.get()}, 1},
        {Rule::OpenFirst, {openOutput.get()}, 1},
        {Rule::Last, {closedOutput.get(), openOutput.get()}, 2},
    };
    for (const auto& c : cases) {
        asked.clear();
        int answers = 0;
        EXPECT_EQ(Choose(list, c.rule, outputs, 99, answers), c.code);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Choose(list, c.rule, thermometers, 99, answers), 99);  // none of the class
    }

    // A channel behind a gateway counts as open.
    closedOutput->connectionType = CONNECTION_BLUETOOTH;
    asked.clear();
    int answers = 0;
    Choose(list, Rule::OpenFirst, outputs, 99, answers);
    EXPECT_EQ(asked, std::vector<const PhidgetHandlers*>{closedOutput.get()});
    closedOutput->connectionType = CONNECTION_LOCAL;
}

TEST_F(ChannelRules, LookupOfAHubPortPrefersTheVintDevicePluggedIn) {
    const auto sensor = vint(PHIDCHCLASS_HUMIDITYSENSOR, 710, 1, 0, PHIDID_HUM1000);
    attach(portMode(PHIDCHCLASS_DIGITALINPUT, 710, 1, PHIDID_DIGITALINPUT_PORT));
    attach(sensor);
    const auto list = LookupChannels({710, 1}, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->channelClass(), PHIDCHCLASS_HUMIDITYSENSOR);
    EXPECT_EQ(LookupChannels({710, 1}, 1).size(), 0u);

    // Only port-mode channels on the port: all of them.
    EXPECT_EQ(LookupChannels({700, 2}, 0).size(), 4u);
}

TEST_F(ChannelRules, TheAnyDeviceFormGathersAChannelNumberEverywhere) {
    std::size_t total = 0;
    for (const auto& w : LookupChannels({-1, 0}, 0)) {
        EXPECT_EQ(w->record().channel, 0);
        ++total;
    }
    EXPECT_GT(total, 10u);
    EXPECT_EQ(LookupChannels({-1, 0}, -1).size(), Manager::GetManager()->GetAllChannels().size());
    EXPECT_TRUE(LookupChannels({-1, 0}, 42).empty());
}

TEST_F(ChannelRules, AnEntryIsSerialHubPortAndIndex) {
    const auto far = channelSpec(PHIDCHCLASS_DIGITALINPUT, 12345, 3, 2);
    attach(far);
    const auto list = LookupChannels({12345, 3}, 2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->HubPort(), 3);
    EXPECT_EQ(LookupChannels({12345, 0}, 0).size(), 3u);  // input, output and sensor 0
}

}  // namespace
}  // namespace functions_test
