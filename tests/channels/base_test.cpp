// The wrapper base: what construction sets up and records, identity texts, open and
// close, attachment, destruction, and the hub port modes.
#include "channels/wrappers.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace {

using simfx::SimFixture;
using Lines = std::vector<std::string>;

// Builds channel wrappers over a simulated Phidget library and compares the calls they make, the
// codes they return and the error the manager records with literal tables. Tests describe a
// channel with channelSpec, get a wrapper from make, and read back the calls recorded for that
// channel's address. Those calls pile up from construction onward, so a test interested in a later
// step calls forgetCalls just before it. Failures are planted in the simulator ahead of the step
// that should meet them. The second fixture covers hub port switching, where channel class and
// device ID together decide the outcome.
class WrapperBaseTest : public SimFixture {
protected:
    // The calls made on the channel, handler registrations by name only (their arguments
    // are function pointers).
    Lines constructionCalls(const phidsim::ChannelSpec& s) {
        Lines out;
        // A name containing "_setOn" is kept bare, so "PhidgetRFID_setOnTagHandler" stands alone,
        // while other calls keep their arguments, as in "Phidget_setHubPort 2". A pointer value in
        // the text could not be matched against a fixed table.
        for (const auto& call : sim->takeCalls(s.serialNumber, s.hubPort, s.channel, s.channelClass))
            out.push_back(call.function.find("_setOn") != std::string::npos ? call.function : call.line());
        return out;
    }
};

TEST_F(WrapperBaseTest, ConstructionAddressesTheHandleThenMakesTheClassSettingsThenRegistersHandlers) {
    struct Row {
        int channelClass;
        Lines calls;  // after the addressing
    };
    // Order inside a row counts, because whole lists are compared: a change trigger comes before
    // the data interval, and settings come before handlers. An empty list means the class makes no
    // call beyond its addressing.
    const Row rows[] = {
        {PHIDCHCLASS_ACCELEROMETER, {"PhidgetAccelerometer_setAccelerationChangeTrigger 0", "PhidgetAccelerometer_setDataInterval 200", "PhidgetAccelerometer_setOnAccelerationChangeHandler"}},
        {PHIDCHCLASS_CURRENTINPUT, {"PhidgetCurrentInput_setCurrentChangeTrigger 0", "PhidgetCurrentInput_setDataInterval 200", "PhidgetCurrentInput_setOnCurrentChangeHandler"}},
        {PHIDCHCLASS_DIGITALINPUT, {"PhidgetDigitalInput_setOnStateChangeHandler"}},
        {PHIDCHCLASS_DIGITALOUTPUT, {}},
        {PHIDCHCLASS_DISTANCESENSOR, {"PhidgetDistanceSensor_setOnDistanceChangeHandler"}},
        {PHIDCHCLASS_ENCODER, {"PhidgetEncoder_setOnPositionChangeHandler"}},
        {PHIDCHCLASS_FREQUENCYCOUNTER, {"PhidgetFrequencyCounter_setOnCountChangeHandler", "PhidgetFrequencyCounter_setOnFrequencyChangeHandler"}},
        {PHIDCHCLASS_LCD, {}},
        {PHIDCHCLASS_GYROSCOPE, {"PhidgetGyroscope_setDataInterval 200", "PhidgetGyroscope_setOnAngularRateUpdateHandler"}},
        {PHIDCHCLASS_CAPACITIVETOUCH, {"PhidgetCapacitiveTouch_setTouchValueChangeTrigger 0", "PhidgetCapacitiveTouch_setDataInterval 200", "PhidgetCapacitiveTouch_setOnTouchHandler", "PhidgetCapacitiveTouch_setOnTouchEndHandler"}},
        {PHIDCHCLASS_HUMIDITYSENSOR, {"PhidgetHumiditySensor_setHumidityChangeTrigger 0", "PhidgetHumiditySensor_setDataInterval 200", "PhidgetHumiditySensor_setOnHumidityChangeHandler"}},
        {PHIDCHCLASS_LIGHTSENSOR, {"PhidgetLightSensor_setOnIlluminanceChangeHandler"}},
        {PHIDCHCLASS_MAGNETOMETER, {"PhidgetMagnetometer_setMagneticFieldChangeTrigger 0", "PhidgetMagnetometer_setDataInterval 200", "PhidgetMagnetometer_setOnMagneticFieldChangeHandler"}},
        {PHIDCHCLASS_PRESSURESENSOR, {"PhidgetPressureSensor_setOnPressureChangeHandler"}},
        {PHIDCHCLASS_RCSERVO, {"PhidgetRCServo_setOnPositionChangeHandler", "PhidgetRCServo_setOnVelocityChangeHandler", "PhidgetRCServo_setOnTargetPositionReachedHandler"}},
        {PHIDCHCLASS_RESISTANCEINPUT, {"PhidgetResistanceInput_setResistanceChangeTrigger 0", "PhidgetResistanceInput_setDataInterval 200", "PhidgetResistanceInput_setOnResistanceChangeHandler"}},
        {PHIDCHCLASS_RFID, {"PhidgetRFID_setOnTagHandler", "PhidgetRFID_setOnTagLostHandler"}},
        {PHIDCHCLASS_SOUNDSENSOR, {"PhidgetSoundSensor_setSPLChangeTrigger 0", "PhidgetSoundSensor_setDataInterval 200", "PhidgetSoundSensor_setOnSPLChangeHandler"}},
        {PHIDCHCLASS_SPATIAL, {"PhidgetSpatial_setOnSpatialDataHandler"}},
        {PHIDCHCLASS_STEPPER, {"PhidgetStepper_setTargetPosition 0", "PhidgetStepper_setOnPositionChangeHandler", "PhidgetStepper_setOnStoppedHandler"}},
        {PHIDCHCLASS_TEMPERATURESENSOR, {"PhidgetTemperatureSensor_setTemperatureChangeTrigger 0", "PhidgetTemperatureSensor_setDataInterval 200", "PhidgetTemperatureSensor_setOnTemperatureChangeHandler"}},
        {PHIDCHCLASS_VOLTAGEINPUT, {"PhidgetVoltageInput_setOnVoltageChangeHandler"}},
        {PHIDCHCLASS_VOLTAGEOUTPUT, {}},
        {PHIDCHCLASS_VOLTAGERATIOINPUT, {"PhidgetVoltageRatioInput_setBridgeEnabled 0", "PhidgetVoltageRatioInput_setOnVoltageRatioChangeHandler", "PhidgetVoltageRatioInput_setOnSensorChangeHandler"}},
        {PHIDCHCLASS_PHSENSOR, {"PhidgetPHSensor_setOnPHChangeHandler"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(sim->className(row.channelClass));
        // The address values 4321, 2 and 3 and the remote flag 1 all differ, so two swapped fields
        // would show up in the expected lines.
        auto s = channelSpec(row.channelClass, 4321, 2, 3);
        s.isRemote = 1;
        // Passing false leaves the wrapper unopened, which is why no Phidget_open appears among
        // the expected calls.
        auto w = make(s, false);
        ASSERT_NE(w, nullptr);
        // The four addressing calls are common to all classes and come first; the row's own calls
        // are appended to them. The match is exact, so any call added to a constructor needs an
        // entry here as well.
        Lines expected{"Phidget_setDeviceSerialNumber 4321", "Phidget_setHubPort 2", "Phidget_setChannel 3",
                       "Phidget_setIsRemote 1"};
        expected.insert(expected.end(), row.calls.begin(), row.calls.end());
        EXPECT_EQ(constructionCalls(s), expected);
    }
}

// Plants code 28 in one library function per row, constructs the wrapper and looks at the
// manager's last error. Text "0" means the failure happened but the class did not report it, as
// when the first of the servo's three registrations fails.
TEST_F(WrapperBaseTest, ConstructionRecordsOnlyTheFailuresItsClassReports) {
    struct Row {
        int channelClass;
        const char* function;
        const char* lastError;  // 28 when the injected failure was recorded
    };
    const Row rows[] = {
        {PHIDCHCLASS_CAPACITIVETOUCH, "PhidgetCapacitiveTouch_setOnTouchHandler", "28"},
        {PHIDCHCLASS_RFID, "PhidgetRFID_setOnTagHandler", "28"},
        {PHIDCHCLASS_FREQUENCYCOUNTER, "PhidgetFrequencyCounter_setOnCountChangeHandler", "28"},
        {PHIDCHCLASS_STEPPER, "PhidgetStepper_setOnPositionChangeHandler", "28"},
        // the other classes with handlers report their last registration only
        {PHIDCHCLASS_RCSERVO, "PhidgetRCServo_setOnPositionChangeHandler", "0"},
        {PHIDCHCLASS_RCSERVO, "PhidgetRCServo_setOnTargetPositionReachedHandler", "28"},
        {PHIDCHCLASS_ACCELEROMETER, "PhidgetAccelerometer_setDataInterval", "0"},
        {PHIDCHCLASS_ACCELEROMETER, "PhidgetAccelerometer_setOnAccelerationChangeHandler", "28"},
        {PHIDCHCLASS_DIGITALINPUT, "PhidgetDigitalInput_setOnStateChangeHandler", "28"},
        // the voltage ratio input reports its bridge setting instead
        {PHIDCHCLASS_VOLTAGERATIOINPUT, "PhidgetVoltageRatioInput_setBridgeEnabled", "28"},
        // (the bridge setting of a channel not yet open is refused as not attached)
        {PHIDCHCLASS_VOLTAGERATIOINPUT, "PhidgetVoltageRatioInput_setOnVoltageRatioChangeHandler", "52"},
        // the digital output reports its addressing
        {PHIDCHCLASS_DIGITALOUTPUT, "Phidget_setIsRemote", "28"},
        {PHIDCHCLASS_DIGITALINPUT, "Phidget_setIsRemote", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        // Without a fresh manager, a row expecting "0" could see the "28" of the row before it, as
        // the first servo row would after the stepper row.
        Manager::GetManager()->ResetForTests();
        const auto s = channelSpec(row.channelClass);
        // The failure has to be in place before make, since the constructor itself calls the
        // function. The assertion stops the test if the simulator refuses to plant it.
        ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, row.function, 28));
        auto w = make(s, false);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(Manager::GetManager()->LastError(), row.lastError);
        // Puts the function's code back to 0. Rows can share a channel, as the two accelerometer
        // rows do, and each should meet its own failure alone.
        sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, row.function, 0);
    }
}

TEST_F(WrapperBaseTest, AFailedCreateIsRecordedAndLeavesAUsableObject) {
    // Creating a handle happens before it has an address, so this failure is planted on the
    // library as a whole and not on one channel.
    ASSERT_TRUE(sim->failLibrary("PhidgetLCD_create", 6, 1));
    auto w = make<TextLCD>(channelSpec(PHIDCHCLASS_LCD), false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Manager::GetManager()->LastError(), "6");
    int rows = 0;
    // A call on the wrapper must come back with an error instead of crashing when there is no
    // working handle. Which code it returns is left open.
    EXPECT_NE(w->get_rows(&rows), 0);
    EXPECT_FALSE(w->IsAttached());
}

TEST_F(WrapperBaseTest, GetPropertyGivesEachFieldAsText) {
    // The record is filled by hand and handed over to the wrapper, so no simulated channel is
    // involved. It includes edge values: a serial number of -1 and an empty label.
    auto record = std::make_unique<chProperties>();
    *record = chProperties{-1, 3, 2, PHIDCHCLASS_DIGITALINPUT, 1, PHIDCLASS_VINT, "PhidgetVINT", "Digital Input", "", 98,
                           PHIDID_DIGITALINPUT_PORT, 1, 0};
    DigitalInput w(std::move(record));
    // Numbers come back in decimal and flags as "1" or "0". The expected texts are literals, so a
    // changed enumeration value fails here. Property numbers with no field, 13 and -1, give an
    // empty text, the same as the empty label, so a caller cannot tell the two cases apart from
    // the result.
    const std::pair<int, const char*> rows[] = {
        {PROP_SERIAL_NUMBER, "-1"},       {PROP_HUB_PORT, "3"},          {PROP_CHANNEL, "2"},
        {PROP_CHANNEL_CLASS, "5"},        {PROP_CHANNEL_SUBCLASS, "1"},  {PROP_DEVICE_CLASS, "21"},
        {PROP_DEVICE_CLASS_NAME, "PhidgetVINT"}, {PROP_DEVICE_ID, "95"}, {PROP_IS_HUB_PORT_DEVICE, "1"},
        {PROP_IS_REMOTE, "0"},            {PROP_DEVICE_NAME, "Digital Input"}, {PROP_DEVICE_LABEL, ""},
        {PROP_DEVICE_VERSION, "98"},      {13, ""},                      {-1, ""},
    };
    for (const auto& [property, text] : rows) EXPECT_EQ(w.getProperty(property), text) << property;
    // The typed accessors must agree with the text form: the same field that reads "-1" above is
    // the number -1 here.
    EXPECT_EQ(w.SerialNumber(), -1);
    EXPECT_EQ(w.HubPort(), 3);
    EXPECT_EQ(w.DeviceClassName(), "PhidgetVINT");
}

TEST_F(WrapperBaseTest, AFailedOpenIsReturnedAndRecorded) {
    const auto s = channelSpec(PHIDCHCLASS_DIGITALINPUT);
    auto w = make(s, false);
    // Planted after construction and before Open, so the failure belongs to opening alone.
    ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, "Phidget_open", 5));
    // The library's code passes through unchanged as the return value, and the manager keeps the
    // same code as text.
    EXPECT_EQ(w->Open(), 5);
    EXPECT_EQ(Manager::GetManager()->LastError(), "5");
    EXPECT_FALSE(w->IsOpen());  // the caller keeps the flag
}

TEST_F(WrapperBaseTest, OpenDoesNotWaitAndAttachesWhenTheChannelComes) {
    const auto s = channelSpec(PHIDCHCLASS_DIGITALINPUT);
    auto w = make(s, true);
    EXPECT_FALSE(w->IsAttached());
    // A wait for attachment would have shown up as time slept on the fixture's clock.
    EXPECT_EQ(clock.slept().count(), 0);
    // The channel appears only after the open, so attachment must follow from the library's side
    // with no second Open.
    attach(s);
    EXPECT_TRUE(w->IsAttached());
    detach(s);
    EXPECT_FALSE(w->IsAttached());
    // Drops the construction and open calls, so the list below holds just what Close did. The
    // detached handle is still closed with one library call.
    forgetCalls(s);
    EXPECT_EQ(w->Close(), 0);
    EXPECT_EQ(calledFunctions(s), Lines{"Phidget_close"});
}

TEST_F(WrapperBaseTest, DestructionClosesAndDeletesEvenANeverOpenedHandle) {
    const auto s = channelSpec(PHIDCHCLASS_TEMPERATURESENSOR);
    // The handle count is compared with a baseline, not with zero, so handles held elsewhere do
    // not disturb the test.
    const int before = sim->liveHandles();
    auto w = make(s, false);
    EXPECT_EQ(sim->liveHandles(), before + 1);
    // Clearing here makes the first recorded call the first one destruction makes.
    forgetCalls(s);
    w.reset();
    EXPECT_EQ(sim->liveHandles(), before);
    const auto calls = calledFunctions(s);
    // Calling front on an empty vector is undefined, so an empty list has to end the test here.
    ASSERT_FALSE(calls.empty());
    // Close must come before anything else destruction does. The deletion itself is seen through
    // the handle count above.
    EXPECT_EQ(calls.front(), "Phidget_close");
}

// A wrapper owns its library handle: a copy or a move would leave two owners or none.
template <class W>
void expectPinnedOne() {
    // Names the type under test in a failure message; the four checks below would otherwise read
    // the same for every class.
    SCOPED_TRACE(typeid(W).name());
    // Copy and move are checked separately for construction and assignment, since one of the four
    // can be allowed while the others are not.
    EXPECT_FALSE(std::is_copy_constructible_v<W>);
    EXPECT_FALSE(std::is_move_constructible_v<W>);
    EXPECT_FALSE(std::is_copy_assignable_v<W>);
    EXPECT_FALSE(std::is_move_assignable_v<W>);
}

// The comma fold runs expectPinnedOne once for each listed class, in list order. These are runtime
// expectations, so one failing class does not stop the rest from being checked.
template <class... W>
void expectPinned() {
    (expectPinnedOne<W>(), ...);
}

TEST_F(WrapperBaseTest, AWrapperCanNeitherBeCopiedNorMoved) {
    // The classes stand in the same order as the rows of the construction table above. A new
    // wrapper class is checked only once it is added to both.
    expectPinned<Accelerometer, CurrentInput, DigitalInput, DigitalOutput, DistanceSensor, Encoder, FrequencyCounter,
                 TextLCD, Gyroscope, CapacitiveTouch, HumiditySensor, LightSensor, Magnetometer, PressureSensor,
                 AdvancedServo, ResistanceInput, RFID, SoundSensor, Spatial, Stepper, TemperatureSensor, VoltageInput,
                 VoltageOutput, VoltageRatioInput, PHSensor>();
}

// ---- Hub port modes ----

class HubPortModeTest : public SimFixture {};

TEST_F(HubPortModeTest, SetIsHubPortDeviceSwitchesOnlyHubPortModeDevices) {
    // openBefore is forced onto the wrapper, then mode is requested; code, openAfter and calls
    // describe the result. Calls include their arguments.
    struct Row {
        const char* name;
        int channelClass;
        int deviceID;
        int mode;
        bool openBefore;
        int code;
        bool openAfter;
        Lines calls;
    };
    // The switch needs the matching pair of class and device ID: 95 for digital input, 96 for
    // digital output, 97 for voltage input, 98 for voltage ratio input. Mode 1 sets the mode and
    // then opens; 0 or 2 sets it and then closes. IDs 94 and 99 lie just outside the range and
    // give 50, with no call and the open flag untouched. The light sensor returns 0 and does
    // nothing, even with ID 95.
    const Row rows[] = {
        {"digital input port on", PHIDCHCLASS_DIGITALINPUT, 95, 1, false, 0, true, {"Phidget_setIsHubPortDevice 1", "Phidget_open"}},
        {"digital input port off", PHIDCHCLASS_DIGITALINPUT, 95, 0, true, 0, false, {"Phidget_setIsHubPortDevice 0", "Phidget_close"}},
        {"any other mode releases", PHIDCHCLASS_DIGITALINPUT, 95, 2, true, 0, false, {"Phidget_setIsHubPortDevice 2", "Phidget_close"}},
        {"digital output port on", PHIDCHCLASS_DIGITALOUTPUT, 96, 1, false, 0, true, {"Phidget_setIsHubPortDevice 1", "Phidget_open"}},
        {"voltage input port on", PHIDCHCLASS_VOLTAGEINPUT, 97, 1, false, 0, true, {"Phidget_setIsHubPortDevice 1", "Phidget_open"}},
        {"voltage ratio port on", PHIDCHCLASS_VOLTAGERATIOINPUT, 98, 1, false, 0, true, {"Phidget_setIsHubPortDevice 1", "Phidget_open", "PhidgetVoltageRatioInput_setBridgeEnabled 0"}},
        {"device 94", PHIDCHCLASS_DIGITALINPUT, 94, 1, false, 50, false, {}},
        {"device 99", PHIDCHCLASS_DIGITALINPUT, 99, 0, true, 50, true, {}},
        {"ordinary digital input", PHIDCHCLASS_DIGITALINPUT, PHIDID_1010_1013_1018_1019, 1, false, 50, false, {}},
        {"voltage output has no port mode", PHIDCHCLASS_VOLTAGEOUTPUT, PHIDID_NOTHING, 1, false, 50, false, {}},
        {"other classes ignore it", PHIDCHCLASS_LIGHTSENSOR, 95, 1, false, 0, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = channelSpec(row.channelClass, 5000, 1, 0);
        // PHIDID_NOTHING marks a row that keeps whatever ID channelSpec chose for the class.
        if (row.deviceID != PHIDID_NOTHING) s.deviceID = row.deviceID;
        auto w = make(s, false);
        // Gives the row its starting flag directly. forgetCalls comes after it, so only the mode
        // switch is left in the record.
        w->SetIsOpen(row.openBefore);
        forgetCalls(s);
        EXPECT_EQ(w->SetIsHubPortDevice(row.mode), row.code);
        // Unlike Open, which leaves the flag to its caller, the mode switch updates it: a
        // successful mode 1 leaves it true, any other accepted mode false.
        EXPECT_EQ(w->IsOpen(), row.openAfter);
        EXPECT_EQ(callLines(s), row.calls);
    }
}

TEST_F(HubPortModeTest, OnAGatewayChannelTheModeIsOneRequestAndNothingOpensLocally) {
    auto s = channelSpec(PHIDCHCLASS_DIGITALINPUT, 5000, 1, 0);
    // With this class and ID a local channel would make two calls, set the mode and open, so the
    // empty list below is due to the connection type alone.
    s.deviceID = PHIDID_DIGITALINPUT_PORT;
    auto w = make(s, false);
    // Changed after construction, so the wrapper is built as usual and only the mode request takes
    // the gateway route.
    w->connectionType = CONNECTION_BLUETOOTH;
    forgetCalls(s);
    EXPECT_EQ(w->SetIsHubPortDevice(1), 4);  // no transport answers
    EXPECT_FALSE(w->IsOpen());
    EXPECT_TRUE(calledFunctions(s).empty());
}

}  // namespace
