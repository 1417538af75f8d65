// Text display writes and screen sizes; RFID tag reads and writes; the short tag form.
#include "channels/wrappers.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simfx::SimFixture;
using Lines = std::vector<std::string>;

// Drives the text display and RFID reader wrappers against simulated channels, checking the calls
// they make, the codes they return and what the channel holds afterwards. Display tests choose for
// themselves whether to attach, while the reader fixture starts attached with a cleared call
// record. A tag write is followed by polling for the tag, so those tests count sleeps on the
// fixture's clock and use its onSleep hook to change the channel between write and poll. The last
// test converts tag texts without any channel.
class DisplayTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        s = channelSpec(PHIDCHCLASS_LCD);
    }
    // Reads the text the simulated display holds in a row, from a property named "Row" plus the
    // number, such as "Row1".
    std::string row(int n) { return sim->get(s.serialNumber, s.hubPort, s.channel, s.channelClass, "Row" + std::to_string(n)); }
    phidsim::ChannelSpec s;
};

TEST_F(DisplayTest, WriteTextBlanksTheRowFromTheColumnThenWritesAndFlushes) {
    attach(s);
    auto w = make<TextLCD>(s);
    int width = 0;
    // The width sets the length of the blank text expected below. It must be positive, because a
    // negative value would become an enormous string length.
    ASSERT_EQ(w->get_columns(&width), 0);
    ASSERT_GT(width, 0);
    // A long text goes first so leftovers would show: without blanking, "Hi" written over it would
    // read "Hillo world".
    EXPECT_EQ(w->write_text(0, 1, "Hello world"), 0);
    EXPECT_EQ(row(1), "Hello world");
    forgetCalls(s);
    EXPECT_EQ(w->write_text(0, 1, "Hi"), 0);
    EXPECT_EQ(callLines(s), (Lines{"PhidgetLCD_getWidth", "PhidgetLCD_writeText 4 0 1 \"" + std::string(width, ' ') + "\"",
                                   "PhidgetLCD_writeText 4 0 1 \"Hi\"", "PhidgetLCD_flush"}));
    EXPECT_EQ(row(1), "Hi");
    // An empty text still clears the row.
    EXPECT_EQ(w->write_text(0, 1, ""), 0);
    EXPECT_EQ(row(1), "");
}

TEST_F(DisplayTest, WritingToADetachedDisplayTriesToOpenItOnce) {
    auto w = make<TextLCD>(s, false);
    forgetCalls(s);
    EXPECT_EQ(w->write_text(0, 0, "Hi"), 52);
    // The width query fails, one open is tried, and the query is repeated. When that fails too,
    // the write gives up with 52 before sending any text.
    EXPECT_EQ(calledFunctions(s), (Lines{"PhidgetLCD_getWidth", "Phidget_open", "PhidgetLCD_getWidth"}));
    EXPECT_FALSE(w->IsOpen());
}

TEST_F(DisplayTest, ScreenSizeIsRememberedAndAppliedByEveryInitialise) {
    auto w = make<TextLCD>(s, false);
    EXPECT_EQ(w->ScreenSize(), SCREEN_SIZE_NONE);
    forgetCalls(s);
    // Zeroes the clock so the 1000 counted below belongs to set_screen_size alone.
    clock.resetCounts();
    // Detached: the display refuses and says so; the size is still taken for later.
    EXPECT_EQ(w->set_screen_size(SCREEN_SIZE_2x20), EPHIDGET_NOTATTACHED);
    EXPECT_EQ(w->ScreenSize(), SCREEN_SIZE_2x20);
    // The size goes out before the initialise call, which is still made on a detached display.
    EXPECT_EQ(callLines(s), (Lines{"PhidgetLCD_setScreenSize 7", "PhidgetLCD_initialize"}));
    EXPECT_EQ(clock.slept().count(), 1000);

    attach(s);
    w->Open();
    // Lets the work started by attaching finish, so none of its calls land in the record after it
    // is cleared.
    sim->waitIdle();
    forgetCalls(s);
    // No size is passed here: the 7 in the expected call is the one remembered from the refused
    // request.
    EXPECT_EQ(w->initialize(), 0);
    EXPECT_EQ(callLines(s), (Lines{"PhidgetLCD_setScreenSize 7", "PhidgetLCD_initialize"}));
}

TEST_F(DisplayTest, InitialiseBeforeAnySizeAppliesNone) {
    attach(s);
    auto w = make<TextLCD>(s);
    forgetCalls(s);
    w->initialize();
    // The size call is made even when no size was chosen, carrying 1, the value of
    // SCREEN_SIZE_NONE.
    EXPECT_EQ(callLines(s), (Lines{"PhidgetLCD_setScreenSize 1", "PhidgetLCD_initialize"}));
}

TEST_F(DisplayTest, ClearFlushesOnlyAfterASuccessfulClear) {
    attach(s);
    auto w = make<TextLCD>(s);
    forgetCalls(s);
    EXPECT_EQ(w->clear(), 0);
    EXPECT_EQ(calledFunctions(s), (Lines{"PhidgetLCD_clear", "PhidgetLCD_flush"}));
    ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, "PhidgetLCD_clear", 28));
    EXPECT_EQ(w->clear(), 28);
    // Reading the calls also empties the record, so the list holds the second clear alone, with no
    // flush after the failure.
    EXPECT_EQ(calledFunctions(s), (Lines{"PhidgetLCD_clear"}));
}

class RfidTest : public SimFixture {
protected:
    // The base SetUp must run first, because it prepares the simulator used here. Clearing the
    // calls last hides those of construction and opening from the tests.
    void SetUp() override {
        SimFixture::SetUp();
        s = channelSpec(PHIDCHCLASS_RFID);
        attach(s);
        w = make<RFID>(s);
        forgetCalls(s);
    }
    // A fatal assertion in a helper ends the helper, not the test, so a refused property is
    // reported while the test runs on.
    void setProperty(const std::string& name, const std::string& value) {
        ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, name, value));
    }
    phidsim::ChannelSpec s;
    std::shared_ptr<RFID> w;
};

TEST_F(RfidTest, ReadingNeedsTheAntennaOnAndATagPresent) {
    PhidgetRFID_Protocol protocol{};
    std::string tag = "unchanged";
    setProperty("AntennaEnabled", "0");
    forgetCalls(s);
    EXPECT_EQ(w->read_tag(&protocol, tag), -37);
    // With the antenna off, the read stops after one query and never asks for a tag.
    EXPECT_EQ(calledFunctions(s), Lines{"PhidgetRFID_getAntennaEnabled"});

    setProperty("AntennaEnabled", "1");
    setProperty("TagPresent", "0");
    EXPECT_EQ(w->read_tag(&protocol, tag), -36);
    EXPECT_EQ(tag, "unchanged");

    // The event puts a tag on the reader; its second value, "1", is the protocol, read back below
    // as PROTOCOL_EM4100.
    ASSERT_TRUE(sim->change(s.serialNumber, s.hubPort, s.channel, s.channelClass, "Tag", {"0108a3b2c4", "1"}));
    sim->waitIdle();
    EXPECT_EQ(w->read_tag(&protocol, tag), 0);
    EXPECT_EQ(tag, "0108a3b2c4");
    EXPECT_EQ(protocol, PROTOCOL_EM4100);
}

TEST_F(RfidTest, WritingWithTheAntennaOffWritesNothing) {
    setProperty("AntennaEnabled", "0");
    forgetCalls(s);
    EXPECT_EQ(w->write_tag("abc", 0, PROTOCOL_PHIDGETS, 0), -37);
    EXPECT_EQ(calledFunctions(s), Lines{"PhidgetRFID_getAntennaEnabled"});
}

TEST_F(RfidTest, AWriteWithNoTagOnTheReaderFailsInTheLibraryWithoutWaiting) {
    setProperty("TagPresent", "0");
    clock.resetCounts();
    EXPECT_EQ(w->write_tag("abc", 0, PROTOCOL_PHIDGETS, 0), 3);
    // No sleep means the code came from the write itself and polling never began.
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(RfidTest, AWriteSeenAtTheFirstPollSucceedsAfterOneShortWait) {
    setProperty("TagPresent", "1");
    clock.resetCounts();
    EXPECT_EQ(w->write_tag("abc", 0, PROTOCOL_PHIDGETS, 1), 0);
    EXPECT_EQ(clock.sleeps(), 1);
    EXPECT_EQ(clock.slept().count(), 100);
    const auto calls = callLines(s);
    // Guards the index below. The antenna query comes first, so the write is the second call; its
    // 3 is the protocol and its 1 the last argument of write_tag.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "PhidgetRFID_write \"abc\" 3 1");
}

TEST_F(RfidTest, AWriteNeverSeenTimesOutAfterTenPolls) {
    // Whatever the write did, the reader sees no tag after it.
    setProperty("TagPresent", "1");
    // The tag must be present for the write to be accepted, then gone before the first poll, so it
    // is removed during the sleep.
    clock.onSleep = [this] { sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "TagPresent", "0"); };
    clock.resetCounts();
    EXPECT_EQ(w->write_tag("abc", 0, PROTOCOL_PHIDGETS, 0), 3);
    // Ten waits of 100 make 1000. The code 3 is also what a refused write returns, so the sleep
    // count is what tells a timeout apart.
    EXPECT_EQ(clock.sleeps(), 10);
    EXPECT_EQ(clock.slept().count(), 1000);
}

TEST_F(RfidTest, AFailedPollEndsTheWriteWithItsCode) {
    setProperty("TagPresent", "1");
    clock.onSleep = [this] { sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "TagPresent", "0"); };
    // If polling went on after this failure, the absent tag would lead to 3 after ten sleeps
    // instead of 52 after one.
    ASSERT_TRUE(sim->failTimes(s.serialNumber, s.hubPort, s.channel, s.channelClass, "PhidgetRFID_getTagPresent", 52, 1));
    clock.resetCounts();
    EXPECT_EQ(w->write_tag("abc", 0, PROTOCOL_PHIDGETS, 0), 52);
    EXPECT_EQ(clock.sleeps(), 1);
}

TEST(ConvertToBackwardCompatible, WritesTheFirstFiveBytesInLowercaseHex) {
    // The characters are converted, not the hex digits they spell: '0', '1', '0', '8', 'a' become
    // 30 31 30 38 61. Shorter tags give shorter results. The byte ff must stay two digits, which a
    // sign-extended char would not.
    const std::pair<std::string, std::string> rows[] = {
        {"0108a3b2c4", "3031303861"}, {"01234567", "3031323334"}, {"AB", "4142"}, {"", ""},
        {"\xff\x01z", "ff017a"},
    };
    for (const auto& [tag, expected] : rows) EXPECT_EQ(ConvertToBackwardCompatible(tag), expected) << tag;
}

}  // namespace
