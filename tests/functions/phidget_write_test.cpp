// Phidget_Write over simulated devices: every value word, what reaches the device, the display
// rows and screens, the tag forms, and the argument rules.
#include "functions_fixture.h"

namespace functions_test {
namespace {

using PhidgetWrite = FunctionsTest;

struct WriteCase {
    Args args;
    Outcome expected;
    const ChannelSpec* channel;  // where the value lands (null: nowhere to look)
    const char* property;
    const char* value;
};

TEST_F(PhidgetWrite, EveryValueWord) {
    const WriteCase cases[] = {
        {{"12345", "outputState", "1", "2"}, ok("0"), nullptr, nullptr, nullptr},
        {{"502", "voltage", "2,5"}, ok("0"), &analogOut, "Voltage", "2.5"},
        {{"502", "outputState", "2,5"}, ok("0"), &analogOut, "Voltage", "2"},  // no comma rule here
        {{"501", "motorPosition", "45,5"}, ok("0"), &servo, "TargetPosition", "45.5"},
        {{"501", "outputState", "30"}, ok("0"), &servo, "TargetPosition", "30"},
        {{"500", "motorPosition", "100"}, ok("0"), &stepper, "TargetPosition", "100"},
        {{"500", "outputState", "-20.5"}, ok("0"), &stepper, "TargetPosition", "-20.5"},
        // No channel of the class: 2.
        {{"505", "outputState", "1"}, err(EPHIDGET_NOENT), nullptr, nullptr, nullptr},
        {{"503", "voltage", "1"}, err(EPHIDGET_NOENT), nullptr, nullptr, nullptr},
        {{"502", "motorPosition", "1"}, err(EPHIDGET_NOENT), nullptr, nullptr, nullptr},
        {{"505", "displayString", "x"}, err(EPHIDGET_NOENT), nullptr, nullptr, nullptr},
        {{"505", "tag", "x"}, err(EPHIDGET_NOENT), nullptr, nullptr, nullptr},
        // No word: after the lookup.
        {{"12345", "none", "1"}, err(kErrWrongParameter), nullptr, nullptr, nullptr},
        {{"12345", "outputStat", "1"}, err(kErrWrongParameter), nullptr, nullptr, nullptr},
        {{"99999", "outputStat", "1"}, err(EPHIDGET_NODEV), nullptr, nullptr, nullptr},
        {{"12345", "outputState", "1", "9"}, err(EPHIDGET_NODEV), nullptr, nullptr, nullptr},
        // Unreadable data ends the call; an unreadable index is 0.
        {{"502", "voltage", "high"}, err(kErrUnknown), nullptr, nullptr, nullptr},
        {{"12345", "outputState", "on"}, err(kErrUnknown), nullptr, nullptr, nullptr},
        {{"502", "voltage", "1.5", "first"}, ok("0"), &analogOut, "Voltage", "1.5"},
        // Argument counts.
        {{"12345", "outputState"}, err(kErrWrongParameter), nullptr, nullptr, nullptr},
        {{"12345", "outputState", "1", "0", "PHIDGETS", "", "x"}, err(kErrWrongParameter), nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(Phidget_Write, c.args), c.expected) << c.args[0] << " " << c.args[1] << " " << c.args[2];
        if (c.channel) {
            EXPECT_EQ(get(*c.channel, c.property), c.value) << c.args[1];
        }
    }
    EXPECT_EQ(get(kitOutput[2], "State"), "1");
    run(Phidget_Write, {"12345", "none", "1"});
    EXPECT_EQ(lastMessage(), "Invalid actionType");
}

TEST_F(PhidgetWrite, OutputStateNeedsAnOpenOutput) {
    const auto output = channelSpec(PHIDCHCLASS_DIGITALOUTPUT, 810);
    attach(output);
    registered<DigitalOutput>(output)->SetIsOpen(0);
    EXPECT_EQ(run(Phidget_Write, {"810", "outputState", "1"}), err(EPHIDGET_NOENT));
    EXPECT_EQ(get(output, "State"), "0");

    // The output of a hub port in digital output mode is open once the port is switched.
    EXPECT_EQ(run(Phidget_Write, {"700:2", "outputState", "1"}), err(EPHIDGET_NOENT));
    ASSERT_EQ(run(Phidget_Set, {"portMode", "digitalOutput", "700:2"}), ok("digitaloutput"));
    EXPECT_EQ(run(Phidget_Write, {"700:2", "outputState", "1"}), ok("0"));
    EXPECT_EQ(get(portOutput, "State"), "1");
}

TEST_F(PhidgetWrite, UnexpectedBecomesWrongParameterOtherCodesPassThrough) {
    sim->fail(502, 0, 0, PHIDCHCLASS_VOLTAGEOUTPUT, "PhidgetVoltageOutput_setVoltage", EPHIDGET_UNEXPECTED);
    EXPECT_EQ(run(Phidget_Write, {"502", "voltage", "1"}), err(kErrWrongParameter));
    sim->fail(502, 0, 0, PHIDCHCLASS_VOLTAGEOUTPUT, "PhidgetVoltageOutput_setVoltage", EPHIDGET_INVALIDARG);
    EXPECT_EQ(run(Phidget_Write, {"502", "voltage", "99"}), err(EPHIDGET_INVALIDARG));
}

TEST_F(PhidgetWrite, DisplayStringGoesToARowOfTheActiveScreen) {
    ASSERT_EQ(run(Phidget_Write, {"300", "displayString", "Hello", "1"}), ok("0"));
    EXPECT_EQ(get(lcd[0], "Row1"), "Hello");
    ASSERT_EQ(run(Phidget_Write, {"300", "displayString", "Top"}), ok("0"));
    EXPECT_EQ(get(lcd[0], "Row0"), "Top");

    // Screen 1 becomes active and is given its size (it now addresses the display's channel 1).
    ASSERT_EQ(run(Phidget_Set, {"activeScreen", "1", "300"}), ok("1"));
    ASSERT_EQ(run(Phidget_Set, {"screenSize", "2x20", "300"}), ok("2x20"));
    ASSERT_EQ(run(Phidget_Write, {"300", "displayString", "Second", "1"}), ok("0"));
    EXPECT_EQ(get(lcd[1], "Row1"), "Second");
    EXPECT_EQ(get(lcd[0], "Row1"), "Hello");

    // A row is blanked before it is written.
    ASSERT_EQ(run(Phidget_Write, {"300", "displayString", "Hi", "1"}), ok("0"));
    EXPECT_EQ(get(lcd[1], "Row1"), "Hi");

    // Without a device the active screen plays no part: channel 0 of the first display.
    ASSERT_EQ(run(Phidget_Write, {"-1", "displayString", "Anyone", "1"}), ok("0"));
    EXPECT_EQ(get(lcd[0], "Row1"), "Anyone");
}

TEST_F(PhidgetWrite, DisplayStringSendsOneByteCodePerCharacter) {
    const struct {
        const char* data;
        std::string shown;
    } cases[] = {
        {"\xC3\x9F", "\xDF"},                    // U+00DF: code 223
        {"a\xC2\xB0" "C", "a\xB0" "C"},          // U+00B0 within text
        {"\xE2\x82\xAC", "\xAC"},                // U+20AC keeps its low byte
        {"", ""},
        // A low byte of 0 would end the line at the library: "?" instead.
        {"A\xC4\x80" "B", "A?B"},                 // U+0100
        {"\xE4\xB8\x80\xE4\xB8\x81", "?\x01"},      // U+4E00, U+4E01
        {"x\xF0\x90\x80\x80y", "x??y"},             // U+10000: units D800 DC00, both low bytes 0
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(Phidget_Write, {"300", "displayString", c.data}), ok("0"));
        EXPECT_EQ(get(lcd[0], "Row0"), c.shown);
    }
}

TEST_F(PhidgetWrite, TagProtocolAndLocking) {
    const struct {
        Args args;
        Outcome expected;
        const char* written;  // the library call, or null when nothing may be written
    } cases[] = {
        {{"400", "tag", "abc"}, ok("0"), "PhidgetRFID_write \"abc\" 3 0"},
        {{"400", "tag", "abc", "0", "EM4100"}, ok("0"), "PhidgetRFID_write \"abc\" 1 0"},
        {{"400", "tag", "abc", "0", "iso11785_fdx_b", "LOCK"}, ok("0"), "PhidgetRFID_write \"abc\" 2 1"},
        {{"400", "tag", "abc", "0", "Phidgets", "lock"}, ok("0"), "PhidgetRFID_write \"abc\" 3 1"},
        {{"400", "tag", "abc", "0", "PHIDGETS", "yes"}, ok("0"), "PhidgetRFID_write \"abc\" 3 0"},
        // A protocol nobody asked for could lock the tag for good: refused, nothing written.
        {{"400", "tag", "abc", "0", "EM4200", "lock"}, err(kErrWrongParameter), nullptr},
        // Empty is a blank optional argument: the default protocol.
        {{"400", "tag", "abc", "0", ""}, ok("0"), "PhidgetRFID_write \"abc\" 3 0"},
        {{"400", "tag", "abc", "0", "", "lock"}, ok("0"), "PhidgetRFID_write \"abc\" 3 1"},
        {{"400", "tag", "abc", "0", " "}, err(kErrWrongParameter), nullptr},
    };
    set(rfid, "TagPresent", "1");  // a tag on the reader to write to
    for (const auto& c : cases) {
        forgetCalls(rfid);
        EXPECT_EQ(run(Phidget_Write, c.args), c.expected) << c.args.size();
        std::vector<std::string> writes;
        for (const auto& line : callLines(rfid))
            if (line.rfind("PhidgetRFID_write ", 0) == 0) writes.push_back(line);
        EXPECT_EQ(writes, c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{});
    }
    EXPECT_EQ(get(rfid, "LastTag"), "abc");
    // The protocol argument matters to tags only.
    EXPECT_EQ(run(Phidget_Write, {"12345", "outputState", "1", "0", "EM4200"}), ok("0"));

    set(rfid, "AntennaEnabled", "0");
    EXPECT_EQ(run(Phidget_Write, {"400", "tag", "abc"}), err(kErrAntennaOff));
}

}  // namespace
}  // namespace functions_test
