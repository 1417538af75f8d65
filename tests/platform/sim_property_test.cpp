// Property values on the simulator: the defaults a fresh channel reports, unknown values,
// limits, enumerations and what a device cannot do, the screen model of a display, RFID
// tags and the asynchronous digital output write.
#include <ostream>
#include "sim_test_support.h"

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

using namespace simtest;

namespace {

constexpr int kSerial = 77;

std::string text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
template <class T>
std::string text(T v) {
    return std::to_string(static_cast<long long>(v));
}

// Creates a handle, opens it at kSerial:0:0, applies `use` and deletes it.
template <class H, class Use>
auto withHandle(PhidgetReturnCode (*create)(H*), PhidgetReturnCode (*del)(H*), Use use) {
    H h = nullptr;
    create(&h);
    Phidget_setDeviceSerialNumber(reinterpret_cast<PhidgetHandle>(h), kSerial);
    Phidget_setHubPort(reinterpret_cast<PhidgetHandle>(h), 0);
    Phidget_setChannel(reinterpret_cast<PhidgetHandle>(h), 0);
    Phidget_open(reinterpret_cast<PhidgetHandle>(h));
    phidsim_control()->waitIdle();
    auto result = use(h);
    del(&h);
    return result;
}

struct Read {
    int code;
    std::string value;
    bool operator==(const Read&) const = default;
};
void PrintTo(const Read& r, std::ostream* os) { *os << "{" << r.code << ", \"" << r.value << "\"}"; }

template <class H, class T>
Read readVia(PhidgetReturnCode (*create)(H*), PhidgetReturnCode (*del)(H*), PhidgetReturnCode (*get)(H, T*)) {
    return withHandle(create, del, [&](H h) {
        T v{};
        int rc = get(h, &v);
        return Read{rc, rc == EPHIDGET_OK ? text(v) : std::string()};
    });
}

template <class H, class T, std::size_t N>
Read readArrayVia(PhidgetReturnCode (*create)(H*), PhidgetReturnCode (*del)(H*),
                  PhidgetReturnCode (*get)(H, T (*)[N])) {
    return withHandle(create, del, [&](H h) {
        T v[N]{};
        int rc = get(h, &v);
        std::string all;
        for (std::size_t i = 0; rc == EPHIDGET_OK && i < N; ++i) all += (i ? "," : "") + text(v[i]);
        return Read{rc, all};
    });
}

template <class H, class T>
int writeVia(PhidgetReturnCode (*create)(H*), PhidgetReturnCode (*del)(H*), PhidgetReturnCode (*set)(H, T), T value) {
    return withHandle(create, del, [&](H h) { return static_cast<int>(set(h, value)); });
}

#define READ(C, P) [] { return readVia(Phidget##C##_create, Phidget##C##_delete, Phidget##C##_get##P); }
#define READARR(C, P) [] { return readArrayVia(Phidget##C##_create, Phidget##C##_delete, Phidget##C##_get##P); }
#define WRITE(C, P, V) [] { return writeVia(Phidget##C##_create, Phidget##C##_delete, Phidget##C##_set##P, V); }

struct DefaultCase {
    const char* name;
    int channelClass;
    std::function<Read()> read;
    Read expected;
};
// ctest lists cases by their names, not by their bytes.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }


class SimDefaultTest : public SimTest, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(SimDefaultTest, FreshChannelReports) {
    attachDefault(kSerial, 0, 0, GetParam().channelClass);
    EXPECT_EQ(GetParam().read(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SimDefaultTest,
    ::testing::Values(
        DefaultCase{"LcdWidth", PHIDCHCLASS_LCD, READ(LCD, Width), {0, "20"}},
        DefaultCase{"LcdHeight", PHIDCHCLASS_LCD, READ(LCD, Height), {0, "2"}},
        DefaultCase{"LcdBacklight", PHIDCHCLASS_LCD, READ(LCD, Backlight), {0, "1"}},
        DefaultCase{"LcdContrast", PHIDCHCLASS_LCD, READ(LCD, Contrast), {0, "0.5"}},
        DefaultCase{"VoltageInputMax", PHIDCHCLASS_VOLTAGEINPUT, READ(VoltageInput, MaxVoltage), {0, "5"}},
        DefaultCase{"VoltageInputStartsAt2_5V", PHIDCHCLASS_VOLTAGEINPUT, READ(VoltageInput, Voltage), {0, "2.5"}},
        DefaultCase{"VoltageOutputMin", PHIDCHCLASS_VOLTAGEOUTPUT, READ(VoltageOutput, MinVoltage), {0, "-10"}},
        DefaultCase{"VoltageOutputEnabled", PHIDCHCLASS_VOLTAGEOUTPUT, READ(VoltageOutput, Enabled), {0, "1"}},
        DefaultCase{"RatioMin", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, MinVoltageRatio), {0, "-1"}},
        DefaultCase{"RatioGain", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, BridgeGain), {0, "8"}},
        DefaultCase{"RatioBridge", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, BridgeEnabled), {0, "0"}},
        DefaultCase{"RatioInterval", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, DataInterval), {0, "8"}},
        DefaultCase{"RatioMaxInterval", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, MaxDataInterval), {0, "1000"}},
        DefaultCase{"RatioStartsAt0", PHIDCHCLASS_VOLTAGERATIOINPUT, READ(VoltageRatioInput, VoltageRatio), {0, "0"}},
        DefaultCase{"StepperMode", PHIDCHCLASS_STEPPER, READ(Stepper, ControlMode), {0, "0"}},
        DefaultCase{"StepperEngaged", PHIDCHCLASS_STEPPER, READ(Stepper, Engaged), {0, "0"}},
        DefaultCase{"StepperCurrentLimit", PHIDCHCLASS_STEPPER, READ(Stepper, CurrentLimit), {0, "1"}},
        DefaultCase{"ServoMax", PHIDCHCLASS_RCSERVO, READ(RCServo, MaxPosition), {0, "180"}},
        DefaultCase{"RfidAntenna", PHIDCHCLASS_RFID, READ(RFID, AntennaEnabled), {0, "1"}},
        DefaultCase{"RfidTagPresent", PHIDCHCLASS_RFID, READ(RFID, TagPresent), {0, "0"}},
        DefaultCase{"DigitalInputState", PHIDCHCLASS_DIGITALINPUT, READ(DigitalInput, State), {0, "0"}},
        DefaultCase{"DigitalOutputState", PHIDCHCLASS_DIGITALOUTPUT, READ(DigitalOutput, State), {0, "0"}},
        DefaultCase{"TemperatureInterval", PHIDCHCLASS_TEMPERATURESENSOR, READ(TemperatureSensor, DataInterval), {0, "250"}},
        DefaultCase{"TemperatureStartsAt22C", PHIDCHCLASS_TEMPERATURESENSOR, READ(TemperatureSensor, Temperature), {0, "22"}},
        DefaultCase{"HumidityMax", PHIDCHCLASS_HUMIDITYSENSOR, READ(HumiditySensor, MaxHumidity), {0, "100"}},
        DefaultCase{"AccelerometerAxes", PHIDCHCLASS_ACCELEROMETER, READ(Accelerometer, AxisCount), {0, "3"}},
        DefaultCase{"AccelerometerMax", PHIDCHCLASS_ACCELEROMETER, READARR(Accelerometer, MaxAcceleration), {0, "3,3,3"}},
        DefaultCase{"EncoderPosition", PHIDCHCLASS_ENCODER, READ(Encoder, Position), {0, "0"}},
        // What the device cannot do.
        DefaultCase{"ThermocoupleHasNoRtd", PHIDCHCLASS_TEMPERATURESENSOR, READ(TemperatureSensor, RTDType), {20, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
    const char* name;
    int channelClass;
    std::function<int()> write;
    int expected;
};
// ctest lists cases by their names, not by their bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }


class SimWriteTest : public SimTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(SimWriteTest, SetterChecksLikeTheLibrary) {
    attachDefault(kSerial, 0, 0, GetParam().channelClass);
    EXPECT_EQ(GetParam().write(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SimWriteTest,
    ::testing::Values(
        WriteCase{"RatioIntervalBelowMin", PHIDCHCLASS_VOLTAGERATIOINPUT, WRITE(VoltageRatioInput, DataInterval, 0u), 21},
        WriteCase{"RatioIntervalAtMax", PHIDCHCLASS_VOLTAGERATIOINPUT, WRITE(VoltageRatioInput, DataInterval, 1000u), 0},
        WriteCase{"RatioIntervalAboveMax", PHIDCHCLASS_VOLTAGERATIOINPUT, WRITE(VoltageRatioInput, DataInterval, 1001u), 21},
        WriteCase{"TemperatureInterval200", PHIDCHCLASS_TEMPERATURESENSOR, WRITE(TemperatureSensor, DataInterval, 200u), 0},
        WriteCase{"TemperatureInterval10", PHIDCHCLASS_TEMPERATURESENSOR, WRITE(TemperatureSensor, DataInterval, 10u), 21},
        WriteCase{"TriggerNegative", PHIDCHCLASS_HUMIDITYSENSOR, WRITE(HumiditySensor, HumidityChangeTrigger, -1.0), 21},
        WriteCase{"BacklightTooHigh", PHIDCHCLASS_LCD, WRITE(LCD, Backlight, 1.5), 21},
        WriteCase{"BacklightInRange", PHIDCHCLASS_LCD, WRITE(LCD, Backlight, 0.3), 0},
        WriteCase{"OutputTooHigh", PHIDCHCLASS_VOLTAGEOUTPUT, WRITE(VoltageOutput, Voltage, 10.5), 21},
        WriteCase{"OutputAtMin", PHIDCHCLASS_VOLTAGEOUTPUT, WRITE(VoltageOutput, Voltage, -10.0), 0},
        WriteCase{"ServoBeyondMax", PHIDCHCLASS_RCSERVO, WRITE(RCServo, TargetPosition, 181.0), 21},
        WriteCase{"ServoInRange", PHIDCHCLASS_RCSERVO, WRITE(RCServo, TargetPosition, 90.0), 0},
        WriteCase{"StepperVelocity", PHIDCHCLASS_STEPPER, WRITE(Stepper, VelocityLimit, 5000.0), 0},
        WriteCase{"StepperVelocityTooHigh", PHIDCHCLASS_STEPPER, WRITE(Stepper, VelocityLimit, 1e9), 21},
        WriteCase{"StepperModeRun", PHIDCHCLASS_STEPPER, WRITE(Stepper, ControlMode, CONTROL_MODE_RUN), 0},
        WriteCase{"GainUnknown", PHIDCHCLASS_VOLTAGERATIOINPUT,
                  WRITE(VoltageRatioInput, BridgeGain, static_cast<PhidgetVoltageRatioInput_BridgeGain>(9)), 21},
        WriteCase{"ScreenSizeUnknown", PHIDCHCLASS_LCD, WRITE(LCD, ScreenSize, static_cast<PhidgetLCD_ScreenSize>(14)), 21}),
    [](const auto& info) { return std::string(info.param.name); });

class SimPropertyTest : public SimTest {};

TEST_F(SimPropertyTest, SettersOnAnUnattachedHandleAnswer52) {
    auto h = make(PhidgetVoltageRatioInput_create, PhidgetVoltageRatioInput_delete);
    EXPECT_EQ(PhidgetVoltageRatioInput_setBridgeEnabled(h.get(), 0), EPHIDGET_NOTATTACHED);
    EXPECT_EQ(PhidgetVoltageRatioInput_setDataInterval(h.get(), 200), EPHIDGET_NOTATTACHED);
}

TEST_F(SimPropertyTest, BridgeSettingsNeedABridge) {
    phidsim::ChannelSpec port = ctl->defaults(kSerial, 0, 0, PHIDCHCLASS_VOLTAGERATIOINPUT);
    port.channelSubclass = PHIDCHSUBCLASS_NONE;
    ASSERT_TRUE(ctl->attach(port));
    EXPECT_EQ(WRITE(VoltageRatioInput, BridgeEnabled, 1)(), EPHIDGET_UNSUPPORTED);
    EXPECT_EQ(WRITE(VoltageRatioInput, DataInterval, 100u)(), EPHIDGET_OK);
}

TEST_F(SimPropertyTest, ControlSetIsWhatGettersReportAndGetReadsBack) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR);
    ASSERT_TRUE(ctl->set(kSerial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "23.5"));
    EXPECT_EQ(READ(TemperatureSensor, Temperature)(), (Read{0, "23.5"}));
    ASSERT_EQ(WRITE(TemperatureSensor, TemperatureChangeTrigger, 0.25)(), 0);
    EXPECT_EQ(ctl->get(kSerial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureChangeTrigger"), "0.25");
    EXPECT_EQ(ctl->get(kSerial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "NoSuchThing"), "");
    EXPECT_FALSE(ctl->set(kSerial, 0, 9, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "1"));
    // A value that is no number for its getter is refused and leaves the reading as it was.
    EXPECT_FALSE(ctl->set(kSerial, 0, 0, PHIDCHCLASS_TEMPERATURESENSOR, "Temperature", "warm"));
    EXPECT_EQ(ctl->refusal(), "Temperature takes a number, not warm");
    EXPECT_EQ(READ(TemperatureSensor, Temperature)(), (Read{0, "23.5"}));
}

struct ScreenCase {
    PhidgetLCD_ScreenSize size;
    int width, height;
};

TEST_F(SimPropertyTest, ScreenSizeSetsRowsAndColumns) {
    // A 1204 adapter drives every character display size (a 1202 takes 2x20 only).
    auto display = ctl->defaults(kSerial, 0, 0, PHIDCHCLASS_LCD);
    display.deviceID = PHIDID_1204;
    ASSERT_TRUE(ctl->attach(display));
    const ScreenCase cases[] = {{SCREEN_SIZE_2x20, 20, 2}, {SCREEN_SIZE_4x20, 20, 4}, {SCREEN_SIZE_1x8, 8, 1},
                                {SCREEN_SIZE_2x40, 40, 2}, {SCREEN_SIZE_2x16, 16, 2}, {SCREEN_SIZE_NONE, 0, 0}};
    auto h = make(PhidgetLCD_create, PhidgetLCD_delete);
    openAt(ph(h), kSerial, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(PhidgetLCD_setScreenSize(h.get(), c.size), EPHIDGET_OK);
        int width = -1, height = -1;
        EXPECT_EQ(PhidgetLCD_getWidth(h.get(), &width), EPHIDGET_OK);
        EXPECT_EQ(PhidgetLCD_getHeight(h.get(), &height), EPHIDGET_OK);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(SimPropertyTest, DisplayShowsWrittenTextAfterFlush) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_LCD);
    auto h = make(PhidgetLCD_create, PhidgetLCD_delete);
    openAt(ph(h), kSerial, 0, 0);
    auto row = [&](int r) { return ctl->get(kSerial, 0, 0, PHIDCHCLASS_LCD, "Row" + std::to_string(r)); };

    ASSERT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 0, 1, "Hello there"), EPHIDGET_OK);
    EXPECT_EQ(row(1), "") << "not shown before flush";
    ASSERT_EQ(PhidgetLCD_flush(h.get()), EPHIDGET_OK);
    EXPECT_EQ(row(1), "Hello there");
    // Blanks then shorter text: the rest of the row is cleared.
    ASSERT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 0, 1, std::string(20, ' ').c_str()), EPHIDGET_OK);
    ASSERT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 0, 1, "Hi"), EPHIDGET_OK);
    ASSERT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 15, 0, "overflowing"), EPHIDGET_OK);
    ASSERT_EQ(PhidgetLCD_flush(h.get()), EPHIDGET_OK);
    EXPECT_EQ(row(1), "Hi");
    EXPECT_EQ(row(0), std::string(15, ' ') + "overf") << "cut at the last column";

    EXPECT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 0, 2, "x"), EPHIDGET_INVALIDARG);
    EXPECT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 20, 0, "x"), EPHIDGET_INVALIDARG);
    EXPECT_EQ(PhidgetLCD_writeText(h.get(), FONT_5x8, 0, 0, nullptr), EPHIDGET_INVALIDARG);

    ASSERT_EQ(PhidgetLCD_clear(h.get()), EPHIDGET_OK);
    ASSERT_EQ(PhidgetLCD_flush(h.get()), EPHIDGET_OK);
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), "");
}

TEST_F(SimPropertyTest, RfidWriteIsReadBackAsTheLastTag) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_RFID);
    auto h = make(PhidgetRFID_create, PhidgetRFID_delete);
    openAt(ph(h), kSerial, 0, 0);
    char buf[32];
    PhidgetRFID_Protocol protocol{};
    EXPECT_EQ(PhidgetRFID_getLastTag(h.get(), buf, sizeof buf, &protocol), EPHIDGET_UNKNOWNVAL);

    // No tag in the field: the write times out and nothing is read back.
    EXPECT_EQ(PhidgetRFID_write(h.get(), "ABC123", PROTOCOL_PHIDGETS, 0), EPHIDGET_TIMEOUT);
    EXPECT_EQ(PhidgetRFID_getLastTag(h.get(), buf, sizeof buf, &protocol), EPHIDGET_UNKNOWNVAL);

    ASSERT_TRUE(ctl->set(kSerial, 0, 0, PHIDCHCLASS_RFID, "TagPresent", "1"));
    ASSERT_EQ(PhidgetRFID_write(h.get(), "ABC123", PROTOCOL_PHIDGETS, 0), EPHIDGET_OK);
    int present = 0;
    EXPECT_EQ(PhidgetRFID_getTagPresent(h.get(), &present), EPHIDGET_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(PhidgetRFID_getLastTag(h.get(), buf, sizeof buf, &protocol), EPHIDGET_OK);
    EXPECT_STREQ(buf, "ABC123");
    EXPECT_EQ(protocol, PROTOCOL_PHIDGETS);

    // A buffer too small gets what fits, terminated, and the library's "no space".
    char small[4];
    EXPECT_EQ(PhidgetRFID_getLastTag(h.get(), small, sizeof small, &protocol), EPHIDGET_NOSPC);
    EXPECT_STREQ(small, "ABC");
    EXPECT_EQ(PhidgetRFID_write(h.get(), "ABC123", static_cast<PhidgetRFID_Protocol>(0), 0), EPHIDGET_INVALIDARG);
}

struct Completion {
    std::promise<std::pair<int, int>> result;  // completion code, state read inside
    std::thread::id thread;
    static void done(PhidgetHandle ch, void* ctx, PhidgetReturnCode code) noexcept {
        auto* self = static_cast<Completion*>(ctx);
        self->thread = std::this_thread::get_id();
        int state = -1;
        PhidgetDigitalOutput_getState(reinterpret_cast<PhidgetDigitalOutputHandle>(ch), &state);
        self->result.set_value({code, state});
    }
};

TEST_F(SimPropertyTest, AsyncOutputWriteCompletesOnTheSimulatorThread) {
    attachDefault(kSerial, 0, 0, PHIDCHCLASS_DIGITALOUTPUT);
    auto h = make(PhidgetDigitalOutput_create, PhidgetDigitalOutput_delete);
    openAt(ph(h), kSerial, 0, 0);
    Completion c;
    auto result = c.result.get_future();
    PhidgetDigitalOutput_setState_async(h.get(), 1, Completion::done, &c);
    ctl->waitIdle();
    EXPECT_EQ(result.get(), (std::pair{0, 1}));
    EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_EQ(ctl->get(kSerial, 0, 0, PHIDCHCLASS_DIGITALOUTPUT, "State"), "1");
}

TEST_F(SimPropertyTest, AsyncOutputWriteToAnUnattachedChannelCompletesWith52) {
    auto h = make(PhidgetDigitalOutput_create, PhidgetDigitalOutput_delete);
    Completion c;
    auto result = c.result.get_future();
    PhidgetDigitalOutput_setState_async(h.get(), 1, Completion::done, &c);
    ctl->waitIdle();
    EXPECT_EQ(result.get().first, EPHIDGET_NOTATTACHED);
    PhidgetDigitalOutput_setState_async(h.get(), 1, nullptr, nullptr);  // no completion, no crash
}

}  // namespace
