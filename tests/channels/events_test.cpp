// Change events: what each handler hands to the registry (device key, event name, channel
// index, value texts), through the wrappers the registry made at attach.
#include "channels/wrappers.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace {

using simfx::SimFixture;
using Lines = std::vector<std::string>;

// Raises simulated library events on attached channels and checks the script events that reach the
// other end. Tests attach a channel, start watching, raise a change and then compare the fired
// events as text: event name, device key, channel index and values, as in "oninputchange
// 12345:0|2|1". The key is the serial number and hub port. The change helper waits for the
// simulator to go idle, so results are complete when compared. Later tests cover locale, values
// read from the channel at event time, and sensors that report two channels together.
class ChangeEventTest : public SimFixture {
protected:
    // A channel of a VINT device on a hub port.
    phidsim::ChannelSpec vint(int channelClass, int serial, int hubPort, int deviceID) {
        // The channel index is fixed at 0, so two specs with the same serial number, port and ID
        // but different classes describe two channels of one device.
        auto s = channelSpec(channelClass, serial, hubPort, 0);
        s.deviceClass = PHIDCLASS_VINT;
        s.deviceClassName = "PhidgetVINT";
        s.deviceID = deviceID;
        return s;
    }
    void change(const phidsim::ChannelSpec& s, const std::string& event, const Lines& values) {
        // A refused event ends this helper before the wait, but the calling test continues.
        ASSERT_TRUE(sim->change(s.serialNumber, s.hubPort, s.channel, s.channelClass, event, values)) << event;
        // Without this wait the fired list could be read before the event had passed through the
        // handlers.
        sim->waitIdle();
    }
};

TEST_F(ChangeEventTest, EachHandlerReportsItsEventWithFormattedValues) {
    struct Row {
        const char* name;
        int channelClass;
        int channel;
        const char* event;
        // The event's arguments as text, in library order. Not all are passed on: acceleration,
        // magnetic field and angular rate lose their fourth value, the timestamp, while spatial
        // data keeps its own.
        Lines values;
        // The events expected, in order; an empty list means nothing may be raised. pH,
        // illuminance and temperature fire the general event first and their own second. Tags
        // carry the short form before the full text.
        Lines fired;
    };
    const std::string k = "12345:0|";
    // Voltage is multiplied by 200 and cut to a whole number with a floor of 0: 2.5 gives 500,
    // 4.9999 gives 999.98 and so 999, and -0.3 gives 0. A bridge ratio is multiplied by 1000, so
    // 0.0123 becomes 12.300000. Servo positions are rounded, 89.5 to 90, but stepper positions are
    // cut, 1234.9 to 1234. Other fractional values are written with six decimals.
    const Row rows[] = {
        {"input state", PHIDCHCLASS_DIGITALINPUT, 2, "StateChange", {"1"}, {"oninputchange " + k + "2|1"}},
        {"voltage on the sensor scale", PHIDCHCLASS_VOLTAGEINPUT, 0, "VoltageChange", {"2.5"}, {"onsensorchange " + k + "0|500"}},
        {"negative voltage reads 0", PHIDCHCLASS_VOLTAGEINPUT, 0, "VoltageChange", {"-0.3"}, {"onsensorchange " + k + "0|0"}},
        {"voltage truncated", PHIDCHCLASS_VOLTAGEINPUT, 0, "VoltageChange", {"4.9999"}, {"onsensorchange " + k + "0|999"}},
        {"bridge data in mV/V", PHIDCHCLASS_VOLTAGERATIOINPUT, 0, "VoltageRatioChange", {"0.0123"}, {"onbridgedata " + k + "0|12.300000"}},
        {"servo position rounds up", PHIDCHCLASS_RCSERVO, 0, "PositionChange", {"89.5"}, {"onmotorposchange " + k + "0|90"}},
        {"servo position rounds away from zero", PHIDCHCLASS_RCSERVO, 0, "PositionChange", {"-89.5"}, {"onmotorposchange " + k + "0|-90"}},
        {"servo velocity raises nothing", PHIDCHCLASS_RCSERVO, 0, "VelocityChange", {"10"}, {}},
        {"servo target reached raises nothing", PHIDCHCLASS_RCSERVO, 0, "TargetPositionReached", {"10"}, {}},
        {"stepper position truncates", PHIDCHCLASS_STEPPER, 0, "PositionChange", {"1234.9"}, {"onmotorposchange " + k + "0|1234"}},
        {"stepper position truncates toward zero", PHIDCHCLASS_STEPPER, 0, "PositionChange", {"-1234.9"}, {"onmotorposchange " + k + "0|-1234"}},
        {"touch value", PHIDCHCLASS_CAPACITIVETOUCH, 0, "Touch", {"0.75"}, {"onsensorchange " + k + "0|0.750000"}},
        {"acceleration without timestamp", PHIDCHCLASS_ACCELEROMETER, 0, "AccelerationChange", {"0.1", "0.2", "9.8", "1234"}, {"onsensorchange " + k + "0|0.100000|0.200000|9.800000"}},
        {"distance", PHIDCHCLASS_DISTANCESENSOR, 0, "DistanceChange", {"150"}, {"onsensorchange " + k + "0|150"}},
        {"magnetic field", PHIDCHCLASS_MAGNETOMETER, 0, "MagneticFieldChange", {"0.5", "-0.25", "0.125", "99"}, {"onsensorchange " + k + "0|0.500000|-0.250000|0.125000"}},
        {"sound: dB, dBA, dBC, bands", PHIDCHCLASS_SOUNDSENSOR, 0, "SPLChange", {"60", "55.5", "58", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         {"onsensorchange " + k + "0|60.000000|55.500000|58.000000|1.000000|2.000000|3.000000|4.000000|5.000000|6.000000|7.000000|8.000000|9.000000|10.000000"}},
        {"pH, also as its own event", PHIDCHCLASS_PHSENSOR, 0, "PHChange", {"7"}, {"onsensorchange " + k + "0|7.000000", "onphchange " + k + "0|7.000000"}},
        {"encoder", PHIDCHCLASS_ENCODER, 0, "PositionChange", {"-3", "0.25", "1"}, {"onsensorchange " + k + "0|-3|0.250000|1"}},
        {"angular rate", PHIDCHCLASS_GYROSCOPE, 0, "AngularRateUpdate", {"-0.0125", "1", "2", "5"}, {"onsensorchange " + k + "0|-0.012500|1.000000|2.000000"}},
        {"resistance", PHIDCHCLASS_RESISTANCEINPUT, 0, "ResistanceChange", {"1000.5"}, {"onsensorchange " + k + "0|1000.500000"}},
        {"current", PHIDCHCLASS_CURRENTINPUT, 0, "CurrentChange", {"-0.0125"}, {"onsensorchange " + k + "0|-0.012500"}},
        {"tag on channel 0 whatever the reader's", PHIDCHCLASS_RFID, 1, "Tag", {"0108a3b2c4", "1"}, {"ontag " + k + "0|3031303861|0108a3b2c4"}},
        {"tag lost", PHIDCHCLASS_RFID, 1, "TagLost", {"AB", "1"}, {"ontaglost " + k + "0|4142|AB"}},
        {"spatial: 9 axes and the timestamp", PHIDCHCLASS_SPATIAL, 0, "SpatialData", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10.5"},
         {"onsensorchange " + k + "0|1.000000|2.000000|3.000000|4.000000|5.000000|6.000000|7.000000|8.000000|9.000000|10.500000"}},
        {"pressure", PHIDCHCLASS_PRESSURESENSOR, 0, "PressureChange", {"101.3"}, {"onsensorchange " + k + "0|101.300000"}},
        {"illuminance, also as its own event", PHIDCHCLASS_LIGHTSENSOR, 0, "IlluminanceChange", {"250"}, {"onsensorchange " + k + "0|250.000000", "onilluminancechange " + k + "0|250.000000"}},
        {"counts", PHIDCHCLASS_FREQUENCYCOUNTER, 0, "CountChange", {"12345678901", "0.5"}, {"onsensorchange " + k + "0|12345678901|0.500000"}},
        {"frequency", PHIDCHCLASS_FREQUENCYCOUNTER, 0, "FrequencyChange", {"60"}, {"onsensorchange " + k + "0|60.000000"}},
        {"temperature without companion, also as its own event", PHIDCHCLASS_TEMPERATURESENSOR, 0, "TemperatureChange", {"23.5"}, {"onsensorchange " + k + "0|23.500000", "ontemperaturechange " + k + "0|23.500000"}},
        {"touch end", PHIDCHCLASS_CAPACITIVETOUCH, 0, "TouchEnd", {}, {"ontouchend " + k + "0|0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto s = channelSpec(row.channelClass, 12345, 0, row.channel);
        // The reset comes before attach, because attaching is what makes the registry create this
        // row's wrapper.
        Manager::GetManager()->ResetForTests();
        attach(s);
        watchEvents();
        change(s, row.event, row.values);
        EXPECT_EQ(firedEvents(), row.fired);
        // Rows reuse addresses, as the three voltage rows do, so the channel has to go before the
        // next row attaches its own.
        detach(s);
    }
}

TEST_F(ChangeEventTest, TheKeyNamesTheHubPort) {
    // The serial number and port differ from the usual 12345 and 0, so a key built from defaults
    // would not match "412345:3".
    const auto s = vint(PHIDCHCLASS_LIGHTSENSOR, 412345, 3, 0);
    attach(s);
    watchEvents();
    change(s, "IlluminanceChange", {"12.5"});
    EXPECT_EQ(firedEvents(), (Lines{"onsensorchange 412345:3|0|12.500000", "onilluminancechange 412345:3|0|12.500000"}));
}

TEST_F(ChangeEventTest, APhAdaptersVoltageInputRaisesNothing) {
    auto s = channelSpec(PHIDCHCLASS_VOLTAGEINPUT);
    // The device ID alone silences the channel: the same 2.5 volts from an ordinary voltage input
    // would give 500.
    s.deviceID = PHIDID_ADP1000;
    attach(s);
    watchEvents();
    change(s, "VoltageChange", {"2.5"});
    EXPECT_EQ(firedEvents(), Lines{});
}

TEST_F(ChangeEventTest, AVoltageInputOfADeviceOutsideTheEnumerationStillReports) {
    auto s = channelSpec(PHIDCHCLASS_VOLTAGEINPUT);
    s.deviceID = 300;  // a device a newer library knows and our enumeration does not
    attach(s);
    watchEvents();
    change(s, "VoltageChange", {"2.5"});
    // An ID with no enumeration entry is treated like an ordinary voltage input, so 2.5 still
    // becomes 500.
    EXPECT_EQ(firedEvents(), Lines{"onsensorchange 12345:0|0|500"});
}

TEST_F(ChangeEventTest, SensorRatioChangesArePrintedNotRaised) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGERATIOINPUT);
    attach(s);
    watchEvents();
    // Capturing starts after the attach, so only output caused by the change is compared.
    testing::internal::CaptureStdout();
    change(s, "SensorChange", {"0.5"});
    // The value is printed without padding zeros, and the script side hears nothing of it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Voltage ratio changed to 0.5(sensor)\n");
    EXPECT_EQ(firedEvents(), Lines{});
}

// A host process with a decimal comma: values and the printed line keep their decimal point.
TEST_F(ChangeEventTest, NumbersKeepTheirPointInACommaDecimalLocale) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGERATIOINPUT);
    attach(s);
    watchEvents();
    // Passing a null pointer only queries the locale. The result is copied into a string because a
    // later setlocale call may overwrite the text it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A failed call leaves the locale as it was, so skipping here needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    testing::internal::CaptureStdout();
    change(s, "SensorChange", {"0.12345"});
    const std::string printed = testing::internal::GetCapturedStdout();
    change(s, "VoltageRatioChange", {"0.0123"});
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // Three significant digits are printed: 0.12345 becomes 0.123. Formatting that followed the
    // locale would give "0,123".
    EXPECT_EQ(printed, "Voltage ratio changed to 0.123(sensor)\n");
    EXPECT_EQ(firedEvents(), Lines{"onbridgedata 12345:0|0|12.300000"});
}

TEST_F(ChangeEventTest, AStoppedStepperReportsThePositionItReadsThen) {
    const auto s = channelSpec(PHIDCHCLASS_STEPPER);
    attach(s);
    // The Stopped event has no values of its own, so the handler must read the position from the
    // channel. -77.7 is cut toward zero to -77.
    ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "Position", "-77.7"));
    watchEvents();
    change(s, "Stopped", {});
    EXPECT_EQ(firedEvents(), Lines{"onstepperstop 12345:0|0|-77"});
}

TEST_F(ChangeEventTest, ATouchEndCarriesTheSingleValueZero) {
    const auto s = channelSpec(PHIDCHCLASS_CAPACITIVETOUCH);
    attach(s);
    // A time event sees every event of channel 0, with all its values.
    Manager::GetManager()->AddScriptEventHandler("all", 0.0, FileMakerScript::CFMScript("Events.fmp12", "any"));
    change(s, "TouchEnd", {});
    // The script's name, "any", stands where the event name usually does. Of the last two zeros,
    // the first is the channel index and the second the value.
    EXPECT_EQ(firedEvents(), Lines{"any 12345:0|0|0"});
}

TEST_F(ChangeEventTest, TemperatureAndHumidityOfACombinedSensorComeTogetherHumidityFirst) {
    // Both specs share serial number 600, port 2, channel 0 and device ID; only the class differs.
    // That is what makes each the other's companion.
    const auto humidity = vint(PHIDCHCLASS_HUMIDITYSENSOR, 600, 2, PHIDID_HUM1000);
    const auto temperature = vint(PHIDCHCLASS_TEMPERATURESENSOR, 600, 2, PHIDID_HUM1000);
    attach(humidity);
    attach(temperature);
    // These starting values can be told apart from those raised below, so the expected texts show
    // where each number came from.
    ASSERT_TRUE(sim->set(600, 2, 0, PHIDCHCLASS_HUMIDITYSENSOR, "Humidity", "45.5"));
    ASSERT_TRUE(sim->set(600, 2, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "21.25"));
    watchEvents();
    // The event brings 23.5, and 45.5 is read from the humidity channel and placed in front of it.
    change(temperature, "TemperatureChange", {"23.5"});
    // Humidity now comes from the event as 46, while the temperature is 23.5, the latest change,
    // and not the 21.25 set at the start. There is no separate humidity event.
    change(humidity, "HumidityChange", {"46"});
    // The temperature's own event carries the temperature alone.
    EXPECT_EQ(firedEvents(), (Lines{"onsensorchange 600:2|0|45.500000|23.500000", "ontemperaturechange 600:2|0|23.500000",
                                    "onsensorchange 600:2|0|46.000000|23.500000"}));
}

TEST_F(ChangeEventTest, ACompanionThatCannotBeReadIsLeftOut) {
    const auto humidity = vint(PHIDCHCLASS_HUMIDITYSENSOR, 601, 2, PHIDID_HUM1000);
    const auto temperature = vint(PHIDCHCLASS_TEMPERATURESENSOR, 601, 2, PHIDID_HUM1000);
    attach(humidity);
    attach(temperature);
    // Only reading the humidity fails, with 51; both channels stay attached.
    ASSERT_TRUE(sim->fail(601, 2, 0, PHIDCHCLASS_HUMIDITYSENSOR, "PhidgetHumiditySensor_getHumidity", 51));
    watchEvents();
    change(temperature, "TemperatureChange", {"23.5"});
    // The missing reading gets no placeholder, so the event has one value instead of two, and a
    // script cannot count on a fixed number of values for this sensor.
    EXPECT_EQ(firedEvents(), (Lines{"onsensorchange 601:2|0|23.500000", "ontemperaturechange 601:2|0|23.500000"}));
}

}  // namespace
