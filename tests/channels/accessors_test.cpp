// Every accessor calls the library function its name maps to; on a channel behind a
// gateway, those with a gateway form leave the library alone; the accessors that depart
// from the plain call (scaling, retries, unsupported operations).
#include "channels/wrappers.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

using simfx::SimFixture;

// Out parameters and arrays an accessor may write to.
struct Scratch {
    // Each field serves the accessors that take a pointer to its type: the unsigned one receives
    // data intervals and distances, for example. The tests do not look at what is written here;
    // the fields are there so that an accessor has somewhere to write.
    unsigned u = 0;
    int i = 0;
    double d = 0;
    // Sized for the longest array in the table, the ten octave bands of the sound sensor. The
    // three-axis readings use the beginning of it.
    double a[10] = {};
    // Kept apart from the unsigned one below because encoder positions are signed and can be
    // negative, while the frequency counter's count is unsigned. The pointers would not convert
    // into each other.
    long long ll = 0;
    unsigned long long ull = 0;
    template <class E>
    E& e() {
        // One static object for each enum type, so a row can write &s.e<Phidget_InputMode>()
        // without Scratch having a field per enum. Being static, it is shared by all Scratch
        // objects and keeps its value from row to row, unlike the other fields.
        static E value{};
        return value;
    }
};

// Says what happens on a channel behind a gateway. A kGateway accessor sends a request instead of
// calling the library; a kLibrary accessor calls the library there as well. On a local channel
// both kinds call the library.
enum Form { kLibrary, kGateway };  // kGateway: the accessor has a gateway form

// One accessor call and what it must lead to. The same rows serve both table tests: the first runs
// them on a local channel, the second on a gateway channel, where form decides the expectation.
struct AccessorRow {
    // The call as it is written in the table, for example Encoder::set_enabled(1). It appears in
    // the trace of a failed check and is not used otherwise.
    const char* name;
    // Used twice: as the function to look for among the recorded calls, and as the source of the
    // channel class, which classOf() reads from its first part. It must therefore have the form
    // Phidget, class, underscore, function.
    const char* function;  // the library function it must call
    // A plain function pointer, which a lambda without captures converts to. It takes the base
    // class, so accessors of many classes fit one table.
    int (*call)(PhidgetHandlers&, Scratch&);
    Form form;
};

// Turns one line of the table into a row. The invocation is pasted into a lambda whose parameter
// is called s, which is why the rows can write &s.d or s.a. Commas inside the invocation's own
// parentheses do not split the macro's arguments, so a call with thirteen values is still one
// argument. The cast to a reference throws std::bad_cast if the wrapper is of another class, so a
// row with the wrong class fails instead of calling something else.
#define ACCESSOR(Class, invocation, function, form)                                                     \
    AccessorRow {                                                                                        \
        #Class "::" #invocation, function,                                                               \
            [](PhidgetHandlers& w, [[maybe_unused]] Scratch& s) -> int { return dynamic_cast<Class&>(w).invocation; }, \
            form                                                                                         \
    }

// The function names cannot be derived from the accessor names by rule. AdvancedServo uses the
// RCServo functions and TextLCD the LCD ones, the stepper's get_velocity reads the velocity limit,
// and VoltageInput's get_value and get_raw_value read the same voltage. Nor does form follow from
// the kind of accessor: most data intervals are kLibrary, but those of VoltageRatioInput are
// kGateway. Rows run from top to bottom, and rows of one class share a wrapper, so a row meets
// whatever the rows before it set.
const AccessorRow kAccessors[] = {
    ACCESSOR(Accelerometer, set_data_interval(200), "PhidgetAccelerometer_setDataInterval", kLibrary),
    ACCESSOR(Accelerometer, get_data_interval(&s.u), "PhidgetAccelerometer_getDataInterval", kLibrary),
    ACCESSOR(Accelerometer, get_min_data_interval(&s.u), "PhidgetAccelerometer_getMinDataInterval", kLibrary),
    ACCESSOR(Accelerometer, get_max_data_interval(&s.u), "PhidgetAccelerometer_getMaxDataInterval", kLibrary),
    ACCESSOR(Accelerometer, get_acceleration(s.a), "PhidgetAccelerometer_getAcceleration", kGateway),
    ACCESSOR(Accelerometer, get_min_acceleration(s.a), "PhidgetAccelerometer_getMinAcceleration", kGateway),
    ACCESSOR(Accelerometer, get_max_acceleration(s.a), "PhidgetAccelerometer_getMaxAcceleration", kGateway),
    ACCESSOR(Accelerometer, set_acceleration_change_trigger(0.5), "PhidgetAccelerometer_setAccelerationChangeTrigger", kGateway),
    ACCESSOR(Accelerometer, get_acceleration_change_trigger(&s.d), "PhidgetAccelerometer_getAccelerationChangeTrigger", kGateway),
    ACCESSOR(Accelerometer, get_min_acceleration_change_trigger(&s.d), "PhidgetAccelerometer_getMinAccelerationChangeTrigger", kLibrary),
    ACCESSOR(Accelerometer, get_max_acceleration_change_trigger(&s.d), "PhidgetAccelerometer_getMaxAccelerationChangeTrigger", kLibrary),
    ACCESSOR(Accelerometer, get_axis_count(&s.i), "PhidgetAccelerometer_getAxisCount", kLibrary),
    ACCESSOR(Accelerometer, get_timestamp(&s.d), "PhidgetAccelerometer_getTimestamp", kLibrary),
    ACCESSOR(AdvancedServo, get_servo_min(&s.d), "PhidgetRCServo_getMinPosition", kGateway),
    ACCESSOR(AdvancedServo, set_servo_min(0.5), "PhidgetRCServo_setMinPosition", kGateway),
    ACCESSOR(AdvancedServo, get_servo_max(&s.d), "PhidgetRCServo_getMaxPosition", kGateway),
    ACCESSOR(AdvancedServo, set_servo_max(0.5), "PhidgetRCServo_setMaxPosition", kGateway),
    ACCESSOR(AdvancedServo, get_velocity(&s.d), "PhidgetRCServo_getVelocity", kGateway),
    ACCESSOR(AdvancedServo, get_position(&s.d), "PhidgetRCServo_getPosition", kGateway),
    ACCESSOR(AdvancedServo, get_acceleration(&s.d), "PhidgetRCServo_getAcceleration", kGateway),
    ACCESSOR(CapacitiveTouch, set_data_interval(200), "PhidgetCapacitiveTouch_setDataInterval", kLibrary),
    ACCESSOR(CapacitiveTouch, get_data_interval(&s.u), "PhidgetCapacitiveTouch_getDataInterval", kLibrary),
    ACCESSOR(CapacitiveTouch, get_min_data_interval(&s.u), "PhidgetCapacitiveTouch_getMinDataInterval", kLibrary),
    ACCESSOR(CapacitiveTouch, get_max_data_interval(&s.u), "PhidgetCapacitiveTouch_getMaxDataInterval", kLibrary),
    ACCESSOR(CapacitiveTouch, get_is_touched(&s.i), "PhidgetCapacitiveTouch_getIsTouched", kGateway),
    ACCESSOR(CapacitiveTouch, get_touch_value(&s.d), "PhidgetCapacitiveTouch_getTouchValue", kGateway),
    ACCESSOR(CapacitiveTouch, get_min_touch_value(&s.d), "PhidgetCapacitiveTouch_getMinTouchValue", kGateway),
    ACCESSOR(CapacitiveTouch, get_max_touch_value(&s.d), "PhidgetCapacitiveTouch_getMaxTouchValue", kGateway),
    ACCESSOR(CapacitiveTouch, set_sensitivity(0.5), "PhidgetCapacitiveTouch_setSensitivity", kGateway),
    ACCESSOR(CapacitiveTouch, get_sensitivity(&s.d), "PhidgetCapacitiveTouch_getSensitivity", kGateway),
    ACCESSOR(CapacitiveTouch, get_min_sensitivity(&s.d), "PhidgetCapacitiveTouch_getMinSensitivity", kLibrary),
    ACCESSOR(CapacitiveTouch, get_max_sensitivity(&s.d), "PhidgetCapacitiveTouch_getMaxSensitivity", kLibrary),
    ACCESSOR(CapacitiveTouch, set_touch_value_change_trigger(0.5), "PhidgetCapacitiveTouch_setTouchValueChangeTrigger", kGateway),
    ACCESSOR(CapacitiveTouch, get_touch_value_change_trigger(&s.d), "PhidgetCapacitiveTouch_getTouchValueChangeTrigger", kGateway),
    ACCESSOR(CapacitiveTouch, get_min_touch_value_change_trigger(&s.d), "PhidgetCapacitiveTouch_getMinTouchValueChangeTrigger", kLibrary),
    ACCESSOR(CapacitiveTouch, get_max_touch_value_change_trigger(&s.d), "PhidgetCapacitiveTouch_getMaxTouchValueChangeTrigger", kLibrary),
    ACCESSOR(CurrentInput, set_data_interval(200), "PhidgetCurrentInput_setDataInterval", kLibrary),
    ACCESSOR(CurrentInput, get_data_interval(&s.u), "PhidgetCurrentInput_getDataInterval", kLibrary),
    ACCESSOR(CurrentInput, get_min_data_interval(&s.u), "PhidgetCurrentInput_getMinDataInterval", kLibrary),
    ACCESSOR(CurrentInput, get_max_data_interval(&s.u), "PhidgetCurrentInput_getMaxDataInterval", kLibrary),
    ACCESSOR(CurrentInput, get_current(&s.d), "PhidgetCurrentInput_getCurrent", kGateway),
    ACCESSOR(CurrentInput, get_min_current(&s.d), "PhidgetCurrentInput_getMinCurrent", kGateway),
    ACCESSOR(CurrentInput, get_max_current(&s.d), "PhidgetCurrentInput_getMaxCurrent", kGateway),
    ACCESSOR(CurrentInput, set_current_change_trigger(0.5), "PhidgetCurrentInput_setCurrentChangeTrigger", kGateway),
    ACCESSOR(CurrentInput, get_current_change_trigger(&s.d), "PhidgetCurrentInput_getCurrentChangeTrigger", kGateway),
    ACCESSOR(CurrentInput, get_min_current_change_trigger(&s.d), "PhidgetCurrentInput_getMinCurrentChangeTrigger", kLibrary),
    ACCESSOR(CurrentInput, get_max_current_change_trigger(&s.d), "PhidgetCurrentInput_getMaxCurrentChangeTrigger", kLibrary),
    ACCESSOR(CurrentInput, set_power_supply(Phidget_PowerSupply(1)), "PhidgetCurrentInput_setPowerSupply", kGateway),
    ACCESSOR(CurrentInput, get_power_supply(&s.e<Phidget_PowerSupply>()), "PhidgetCurrentInput_getPowerSupply", kGateway),
    ACCESSOR(DigitalInput, get_current_state(&s.i), "PhidgetDigitalInput_getState", kGateway),
    ACCESSOR(DigitalOutput, get_current_state(&s.i), "PhidgetDigitalOutput_getState", kGateway),
    ACCESSOR(DistanceSensor, set_data_interval(200), "PhidgetDistanceSensor_setDataInterval", kLibrary),
    ACCESSOR(DistanceSensor, get_data_interval(&s.u), "PhidgetDistanceSensor_getDataInterval", kLibrary),
    ACCESSOR(DistanceSensor, get_min_data_interval(&s.u), "PhidgetDistanceSensor_getMinDataInterval", kLibrary),
    ACCESSOR(DistanceSensor, get_max_data_interval(&s.u), "PhidgetDistanceSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(DistanceSensor, get_distance(&s.u), "PhidgetDistanceSensor_getDistance", kLibrary),
    ACCESSOR(DistanceSensor, get_min_distance(&s.u), "PhidgetDistanceSensor_getMinDistance", kLibrary),
    ACCESSOR(DistanceSensor, get_max_distance(&s.u), "PhidgetDistanceSensor_getMaxDistance", kLibrary),
    ACCESSOR(DistanceSensor, set_distance_change_trigger(200), "PhidgetDistanceSensor_setDistanceChangeTrigger", kLibrary),
    ACCESSOR(DistanceSensor, get_distance_change_trigger(&s.u), "PhidgetDistanceSensor_getDistanceChangeTrigger", kLibrary),
    ACCESSOR(DistanceSensor, get_min_distance_change_trigger(&s.u), "PhidgetDistanceSensor_getMinDistanceChangeTrigger", kLibrary),
    ACCESSOR(DistanceSensor, get_max_distance_change_trigger(&s.u), "PhidgetDistanceSensor_getMaxDistanceChangeTrigger", kLibrary),
    ACCESSOR(DistanceSensor, set_sonar_quiet_mode(1), "PhidgetDistanceSensor_setSonarQuietMode", kLibrary),
    ACCESSOR(DistanceSensor, get_sonar_quiet_mode(&s.i), "PhidgetDistanceSensor_getSonarQuietMode", kLibrary),
    ACCESSOR(Encoder, set_data_interval(200), "PhidgetEncoder_setDataInterval", kLibrary),
    ACCESSOR(Encoder, get_data_interval(&s.u), "PhidgetEncoder_getDataInterval", kLibrary),
    ACCESSOR(Encoder, get_min_data_interval(&s.u), "PhidgetEncoder_getMinDataInterval", kLibrary),
    ACCESSOR(Encoder, get_max_data_interval(&s.u), "PhidgetEncoder_getMaxDataInterval", kLibrary),
    ACCESSOR(Encoder, set_enabled(1), "PhidgetEncoder_setEnabled", kGateway),
    ACCESSOR(Encoder, get_enabled(&s.i), "PhidgetEncoder_getEnabled", kGateway),
    ACCESSOR(Encoder, get_index_position(&s.ll), "PhidgetEncoder_getIndexPosition", kLibrary),
    ACCESSOR(Encoder, set_IO_mode(Phidget_EncoderIOMode(1)), "PhidgetEncoder_setIOMode", kLibrary),
    ACCESSOR(Encoder, get_IO_mode(&s.e<Phidget_EncoderIOMode>()), "PhidgetEncoder_getIOMode", kLibrary),
    ACCESSOR(Encoder, set_position(7), "PhidgetEncoder_setPosition", kGateway),
    ACCESSOR(Encoder, setPositionChangeTrigger(200), "PhidgetEncoder_setPositionChangeTrigger", kLibrary),
    ACCESSOR(Encoder, getPositionChangeTrigger(&s.u), "PhidgetEncoder_getPositionChangeTrigger", kLibrary),
    ACCESSOR(Encoder, getMinPositionChangeTrigger(&s.u), "PhidgetEncoder_getMinPositionChangeTrigger", kLibrary),
    ACCESSOR(Encoder, getMaxPositionChangeTrigger(&s.u), "PhidgetEncoder_getMaxPositionChangeTrigger", kLibrary),
    ACCESSOR(FrequencyCounter, set_data_interval(200), "PhidgetFrequencyCounter_setDataInterval", kLibrary),
    ACCESSOR(FrequencyCounter, get_data_interval(&s.u), "PhidgetFrequencyCounter_getDataInterval", kLibrary),
    ACCESSOR(FrequencyCounter, get_min_data_interval(&s.u), "PhidgetFrequencyCounter_getMinDataInterval", kLibrary),
    ACCESSOR(FrequencyCounter, get_max_data_interval(&s.u), "PhidgetFrequencyCounter_getMaxDataInterval", kLibrary),
    ACCESSOR(FrequencyCounter, get_count(&s.ull), "PhidgetFrequencyCounter_getCount", kLibrary),
    ACCESSOR(FrequencyCounter, set_enabled(1), "PhidgetFrequencyCounter_setEnabled", kLibrary),
    ACCESSOR(FrequencyCounter, get_enabled(&s.i), "PhidgetFrequencyCounter_getEnabled", kLibrary),
    ACCESSOR(FrequencyCounter, set_filter_type(PhidgetFrequencyCounter_FilterType(1)), "PhidgetFrequencyCounter_setFilterType", kLibrary),
    ACCESSOR(FrequencyCounter, get_filter_type(&s.e<PhidgetFrequencyCounter_FilterType>()), "PhidgetFrequencyCounter_getFilterType", kLibrary),
    ACCESSOR(FrequencyCounter, get_frequency(&s.d), "PhidgetFrequencyCounter_getFrequency", kLibrary),
    ACCESSOR(FrequencyCounter, get_max_frequency(&s.d), "PhidgetFrequencyCounter_getMaxFrequency", kLibrary),
    ACCESSOR(FrequencyCounter, set_frequency_cutoff(0.5), "PhidgetFrequencyCounter_setFrequencyCutoff", kLibrary),
    ACCESSOR(FrequencyCounter, get_frequency_cutoff(&s.d), "PhidgetFrequencyCounter_getFrequencyCutoff", kLibrary),
    ACCESSOR(FrequencyCounter, get_min_frequency_cutoff(&s.d), "PhidgetFrequencyCounter_getMinFrequencyCutoff", kLibrary),
    ACCESSOR(FrequencyCounter, get_max_frequency_cutoff(&s.d), "PhidgetFrequencyCounter_getMaxFrequencyCutoff", kLibrary),
    ACCESSOR(FrequencyCounter, set_input_mode(Phidget_InputMode(1)), "PhidgetFrequencyCounter_setInputMode", kLibrary),
    ACCESSOR(FrequencyCounter, get_input_mode(&s.e<Phidget_InputMode>()), "PhidgetFrequencyCounter_getInputMode", kLibrary),
    ACCESSOR(FrequencyCounter, set_power_supply(Phidget_PowerSupply(1)), "PhidgetFrequencyCounter_setPowerSupply", kLibrary),
    ACCESSOR(FrequencyCounter, get_power_supply(&s.e<Phidget_PowerSupply>()), "PhidgetFrequencyCounter_getPowerSupply", kLibrary),
    ACCESSOR(FrequencyCounter, reset(), "PhidgetFrequencyCounter_reset", kLibrary),
    ACCESSOR(FrequencyCounter, get_time_elapsed(&s.d), "PhidgetFrequencyCounter_getTimeElapsed", kLibrary),
    ACCESSOR(Gyroscope, set_data_interval(200), "PhidgetGyroscope_setDataInterval", kLibrary),
    ACCESSOR(Gyroscope, get_data_interval(&s.u), "PhidgetGyroscope_getDataInterval", kLibrary),
    ACCESSOR(Gyroscope, get_min_data_interval(&s.u), "PhidgetGyroscope_getMinDataInterval", kLibrary),
    ACCESSOR(Gyroscope, get_max_data_interval(&s.u), "PhidgetGyroscope_getMaxDataInterval", kLibrary),
    ACCESSOR(Gyroscope, get_angular_rate(s.a), "PhidgetGyroscope_getAngularRate", kGateway),
    ACCESSOR(Gyroscope, get_min_angular_rate(s.a), "PhidgetGyroscope_getMinAngularRate", kGateway),
    ACCESSOR(Gyroscope, get_max_angular_rate(s.a), "PhidgetGyroscope_getMaxAngularRate", kGateway),
    ACCESSOR(Gyroscope, get_axis_count(&s.i), "PhidgetGyroscope_getAxisCount", kLibrary),
    ACCESSOR(Gyroscope, get_timestamp(&s.d), "PhidgetGyroscope_getTimestamp", kLibrary),
    ACCESSOR(Gyroscope, zero(), "PhidgetGyroscope_zero", kLibrary),
    ACCESSOR(HumiditySensor, set_data_interval(200), "PhidgetHumiditySensor_setDataInterval", kLibrary),
    ACCESSOR(HumiditySensor, get_data_interval(&s.u), "PhidgetHumiditySensor_getDataInterval", kLibrary),
    ACCESSOR(HumiditySensor, get_min_data_interval(&s.u), "PhidgetHumiditySensor_getMinDataInterval", kLibrary),
    ACCESSOR(HumiditySensor, get_max_data_interval(&s.u), "PhidgetHumiditySensor_getMaxDataInterval", kLibrary),
    ACCESSOR(HumiditySensor, get_humidity(&s.d), "PhidgetHumiditySensor_getHumidity", kGateway),
    ACCESSOR(HumiditySensor, get_min_humidity(&s.d), "PhidgetHumiditySensor_getMinHumidity", kGateway),
    ACCESSOR(HumiditySensor, get_max_humidity(&s.d), "PhidgetHumiditySensor_getMaxHumidity", kGateway),
    ACCESSOR(HumiditySensor, set_humidity_change_trigger(0.5), "PhidgetHumiditySensor_setHumidityChangeTrigger", kGateway),
    ACCESSOR(HumiditySensor, get_humidity_change_trigger(&s.d), "PhidgetHumiditySensor_getHumidityChangeTrigger", kGateway),
    ACCESSOR(HumiditySensor, get_min_humidity_change_trigger(&s.d), "PhidgetHumiditySensor_getMinHumidityChangeTrigger", kLibrary),
    ACCESSOR(HumiditySensor, get_max_humidity_change_trigger(&s.d), "PhidgetHumiditySensor_getMaxHumidityChangeTrigger", kLibrary),
    ACCESSOR(LightSensor, set_data_interval(200), "PhidgetLightSensor_setDataInterval", kLibrary),
    ACCESSOR(LightSensor, get_data_interval(&s.u), "PhidgetLightSensor_getDataInterval", kLibrary),
    ACCESSOR(LightSensor, get_min_data_interval(&s.u), "PhidgetLightSensor_getMinDataInterval", kLibrary),
    ACCESSOR(LightSensor, get_max_data_interval(&s.u), "PhidgetLightSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(LightSensor, get_illuminance(&s.d), "PhidgetLightSensor_getIlluminance", kGateway),
    ACCESSOR(LightSensor, get_min_illuminance(&s.d), "PhidgetLightSensor_getMinIlluminance", kGateway),
    ACCESSOR(LightSensor, get_max_illuminance(&s.d), "PhidgetLightSensor_getMaxIlluminance", kGateway),
    ACCESSOR(LightSensor, set_illuminance_change_trigger(0.5), "PhidgetLightSensor_setIlluminanceChangeTrigger", kGateway),
    ACCESSOR(LightSensor, get_illuminance_change_trigger(&s.d), "PhidgetLightSensor_getIlluminanceChangeTrigger", kGateway),
    ACCESSOR(LightSensor, get_min_illuminance_change_trigger(&s.d), "PhidgetLightSensor_getMinIlluminanceChangeTrigger", kLibrary),
    ACCESSOR(LightSensor, get_max_illuminance_change_trigger(&s.d), "PhidgetLightSensor_getMaxIlluminanceChangeTrigger", kLibrary),
    ACCESSOR(Magnetometer, set_data_interval(200), "PhidgetMagnetometer_setDataInterval", kLibrary),
    ACCESSOR(Magnetometer, get_data_interval(&s.u), "PhidgetMagnetometer_getDataInterval", kLibrary),
    ACCESSOR(Magnetometer, get_min_data_interval(&s.u), "PhidgetMagnetometer_getMinDataInterval", kLibrary),
    ACCESSOR(Magnetometer, get_max_data_interval(&s.u), "PhidgetMagnetometer_getMaxDataInterval", kLibrary),
    ACCESSOR(Magnetometer, get_magnetic_field(s.a), "PhidgetMagnetometer_getMagneticField", kGateway),
    ACCESSOR(Magnetometer, get_min_magnetic_field(s.a), "PhidgetMagnetometer_getMinMagneticField", kGateway),
    ACCESSOR(Magnetometer, get_max_magnetic_field(s.a), "PhidgetMagnetometer_getMaxMagneticField", kGateway),
    ACCESSOR(Magnetometer, get_axis_count(&s.i), "PhidgetMagnetometer_getAxisCount", kLibrary),
    ACCESSOR(Magnetometer, set_magnetic_field_change_trigger(0.5), "PhidgetMagnetometer_setMagneticFieldChangeTrigger", kGateway),
    ACCESSOR(Magnetometer, get_magnetic_field_change_trigger(&s.d), "PhidgetMagnetometer_getMagneticFieldChangeTrigger", kGateway),
    ACCESSOR(Magnetometer, get_min_magnetic_field_change_trigger(&s.d), "PhidgetMagnetometer_getMinMagneticFieldChangeTrigger", kLibrary),
    ACCESSOR(Magnetometer, get_max_magnetic_field_change_trigger(&s.d), "PhidgetMagnetometer_getMaxMagneticFieldChangeTrigger", kLibrary),
    ACCESSOR(Magnetometer, reset_correction_parameters(), "PhidgetMagnetometer_resetCorrectionParameters", kLibrary),
    ACCESSOR(Magnetometer, save_correction_parameters(), "PhidgetMagnetometer_saveCorrectionParameters", kLibrary),
    ACCESSOR(Magnetometer, get_timestamp(&s.d), "PhidgetMagnetometer_getTimestamp", kLibrary),
    ACCESSOR(PHSensor, set_data_interval(200), "PhidgetPHSensor_setDataInterval", kLibrary),
    ACCESSOR(PHSensor, get_data_interval(&s.u), "PhidgetPHSensor_getDataInterval", kLibrary),
    ACCESSOR(PHSensor, get_min_data_interval(&s.u), "PhidgetPHSensor_getMinDataInterval", kLibrary),
    ACCESSOR(PHSensor, get_max_data_interval(&s.u), "PhidgetPHSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(PHSensor, set_correction_temperature(0.5), "PhidgetPHSensor_setCorrectionTemperature", kGateway),
    ACCESSOR(PHSensor, get_correction_temperature(&s.d), "PhidgetPHSensor_getCorrectionTemperature", kGateway),
    ACCESSOR(PHSensor, get_min_correction_temperature(&s.d), "PhidgetPHSensor_getMinCorrectionTemperature", kLibrary),
    ACCESSOR(PHSensor, get_max_correction_temperature(&s.d), "PhidgetPHSensor_getMaxCorrectionTemperature", kLibrary),
    ACCESSOR(PHSensor, get_PH(&s.d), "PhidgetPHSensor_getPH", kGateway),
    ACCESSOR(PHSensor, get_min_PH(&s.d), "PhidgetPHSensor_getMinPH", kGateway),
    ACCESSOR(PHSensor, get_max_PH(&s.d), "PhidgetPHSensor_getMaxPH", kGateway),
    ACCESSOR(PHSensor, set_PH_change_trigger(0.5), "PhidgetPHSensor_setPHChangeTrigger", kGateway),
    ACCESSOR(PHSensor, get_PH_change_trigger(&s.d), "PhidgetPHSensor_getPHChangeTrigger", kGateway),
    ACCESSOR(PHSensor, get_min_PH_change_trigger(&s.d), "PhidgetPHSensor_getMinPHChangeTrigger", kLibrary),
    ACCESSOR(PHSensor, get_max_PH_change_trigger(&s.d), "PhidgetPHSensor_getMaxPHChangeTrigger", kLibrary),
    ACCESSOR(PressureSensor, set_data_interval(200), "PhidgetPressureSensor_setDataInterval", kLibrary),
    ACCESSOR(PressureSensor, get_data_interval(&s.u), "PhidgetPressureSensor_getDataInterval", kLibrary),
    ACCESSOR(PressureSensor, get_min_data_interval(&s.u), "PhidgetPressureSensor_getMinDataInterval", kLibrary),
    ACCESSOR(PressureSensor, get_max_data_interval(&s.u), "PhidgetPressureSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(PressureSensor, get_pressure(&s.d), "PhidgetPressureSensor_getPressure", kLibrary),
    ACCESSOR(PressureSensor, get_min_pressure(&s.d), "PhidgetPressureSensor_getMinPressure", kLibrary),
    ACCESSOR(PressureSensor, get_max_pressure(&s.d), "PhidgetPressureSensor_getMaxPressure", kLibrary),
    ACCESSOR(PressureSensor, setPressureChangeTrigger(0.5), "PhidgetPressureSensor_setPressureChangeTrigger", kLibrary),
    ACCESSOR(PressureSensor, getPressureChangeTrigger(&s.d), "PhidgetPressureSensor_getPressureChangeTrigger", kLibrary),
    ACCESSOR(PressureSensor, getMinPressureChangeTrigger(&s.d), "PhidgetPressureSensor_getMinPressureChangeTrigger", kLibrary),
    ACCESSOR(PressureSensor, getMaxPressureChangeTrigger(&s.d), "PhidgetPressureSensor_getMaxPressureChangeTrigger", kLibrary),
    ACCESSOR(ResistanceInput, set_data_interval(200), "PhidgetResistanceInput_setDataInterval", kLibrary),
    ACCESSOR(ResistanceInput, get_data_interval(&s.u), "PhidgetResistanceInput_getDataInterval", kLibrary),
    ACCESSOR(ResistanceInput, get_min_data_interval(&s.u), "PhidgetResistanceInput_getMinDataInterval", kLibrary),
    ACCESSOR(ResistanceInput, get_max_data_interval(&s.u), "PhidgetResistanceInput_getMaxDataInterval", kLibrary),
    ACCESSOR(ResistanceInput, get_resistance(&s.d), "PhidgetResistanceInput_getResistance", kGateway),
    ACCESSOR(ResistanceInput, get_min_resistance(&s.d), "PhidgetResistanceInput_getMinResistance", kGateway),
    ACCESSOR(ResistanceInput, get_max_resistance(&s.d), "PhidgetResistanceInput_getMaxResistance", kGateway),
    ACCESSOR(ResistanceInput, set_resistance_change_trigger(0.5), "PhidgetResistanceInput_setResistanceChangeTrigger", kGateway),
    ACCESSOR(ResistanceInput, get_resistance_change_trigger(&s.d), "PhidgetResistanceInput_getResistanceChangeTrigger", kGateway),
    ACCESSOR(ResistanceInput, get_min_resistance_change_trigger(&s.d), "PhidgetResistanceInput_getMinResistanceChangeTrigger", kLibrary),
    ACCESSOR(ResistanceInput, get_max_resistance_change_trigger(&s.d), "PhidgetResistanceInput_getMaxResistanceChangeTrigger", kLibrary),
    ACCESSOR(ResistanceInput, set_RTDWireSetup(Phidget_RTDWireSetup(1)), "PhidgetResistanceInput_setRTDWireSetup", kLibrary),
    ACCESSOR(ResistanceInput, get_RTDWireSetup(&s.e<Phidget_RTDWireSetup>()), "PhidgetResistanceInput_getRTDWireSetup", kLibrary),
    ACCESSOR(RFID, get_antenna_enabled(&s.i), "PhidgetRFID_getAntennaEnabled", kGateway),
    ACCESSOR(RFID, set_antenna_enabled(1), "PhidgetRFID_setAntennaEnabled", kGateway),
    ACCESSOR(SoundSensor, set_data_interval(200), "PhidgetSoundSensor_setDataInterval", kLibrary),
    ACCESSOR(SoundSensor, get_data_interval(&s.u), "PhidgetSoundSensor_getDataInterval", kLibrary),
    ACCESSOR(SoundSensor, get_min_data_interval(&s.u), "PhidgetSoundSensor_getMinDataInterval", kLibrary),
    ACCESSOR(SoundSensor, get_max_data_interval(&s.u), "PhidgetSoundSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(SoundSensor, get_dB(&s.d), "PhidgetSoundSensor_getdB", kGateway),
    ACCESSOR(SoundSensor, get_max_dB(&s.d), "PhidgetSoundSensor_getMaxdB", kGateway),
    ACCESSOR(SoundSensor, get_dBA(&s.d), "PhidgetSoundSensor_getdBA", kGateway),
    ACCESSOR(SoundSensor, get_dBC(&s.d), "PhidgetSoundSensor_getdBC", kGateway),
    ACCESSOR(SoundSensor, get_noise_floor(&s.d), "PhidgetSoundSensor_getNoiseFloor", kLibrary),
    ACCESSOR(SoundSensor, get_octaves(s.a), "PhidgetSoundSensor_getOctaves", kGateway),
    ACCESSOR(SoundSensor, set_SPL_change_trigger(0.5), "PhidgetSoundSensor_setSPLChangeTrigger", kGateway),
    ACCESSOR(SoundSensor, get_SPL_change_trigger(&s.d), "PhidgetSoundSensor_getSPLChangeTrigger", kGateway),
    ACCESSOR(SoundSensor, get_min_SPL_change_trigger(&s.d), "PhidgetSoundSensor_getMinSPLChangeTrigger", kLibrary),
    ACCESSOR(SoundSensor, get_max_SPL_change_trigger(&s.d), "PhidgetSoundSensor_getMaxSPLChangeTrigger", kLibrary),
    ACCESSOR(SoundSensor, set_SPL_range(PhidgetSoundSensor_SPLRange(1)), "PhidgetSoundSensor_setSPLRange", kLibrary),
    ACCESSOR(SoundSensor, get_SPL_range(&s.e<PhidgetSoundSensor_SPLRange>()), "PhidgetSoundSensor_getSPLRange", kLibrary),
    ACCESSOR(Spatial, set_data_interval(200), "PhidgetSpatial_setDataInterval", kLibrary),
    ACCESSOR(Spatial, get_data_interval(&s.u), "PhidgetSpatial_getDataInterval", kLibrary),
    ACCESSOR(Spatial, get_min_data_interval(&s.u), "PhidgetSpatial_getMinDataInterval", kLibrary),
    ACCESSOR(Spatial, get_max_data_interval(&s.u), "PhidgetSpatial_getMaxDataInterval", kLibrary),
    ACCESSOR(Spatial, reset_magnetometer_correction_parameters(), "PhidgetSpatial_resetMagnetometerCorrectionParameters", kLibrary),
    ACCESSOR(Spatial, save_magnetometer_correction_parameters(), "PhidgetSpatial_saveMagnetometerCorrectionParameters", kLibrary),
    ACCESSOR(Spatial, zero_gyro(), "PhidgetSpatial_zeroGyro", kLibrary),
    ACCESSOR(Stepper, read_position(&s.d), "PhidgetStepper_getPosition", kGateway),
    ACCESSOR(Stepper, read_target_position(&s.d), "PhidgetStepper_getTargetPosition", kGateway),
    ACCESSOR(Stepper, is_engaged(&s.i), "PhidgetStepper_getEngaged", kGateway),
    ACCESSOR(Stepper, set_stepper_on(1), "PhidgetStepper_setEngaged", kGateway),
    ACCESSOR(Stepper, get_acceleration(&s.d), "PhidgetStepper_getAcceleration", kGateway),
    ACCESSOR(Stepper, get_velocity(&s.d), "PhidgetStepper_getVelocityLimit", kGateway),
    ACCESSOR(Stepper, get_min_acceleration(&s.d), "PhidgetStepper_getMinAcceleration", kGateway),
    ACCESSOR(Stepper, get_max_acceleration(&s.d), "PhidgetStepper_getMaxAcceleration", kGateway),
    ACCESSOR(Stepper, get_control_mode(&s.e<PhidgetStepper_ControlMode>()), "PhidgetStepper_getControlMode", kGateway),
    ACCESSOR(Stepper, set_control_mode(PhidgetStepper_ControlMode(1)), "PhidgetStepper_setControlMode", kGateway),
    ACCESSOR(Stepper, get_current_limit(&s.d), "PhidgetStepper_getCurrentLimit", kGateway),
    ACCESSOR(Stepper, set_current_limit(0.5), "PhidgetStepper_setCurrentLimit", kGateway),
    ACCESSOR(TemperatureSensor, set_data_interval(200), "PhidgetTemperatureSensor_setDataInterval", kLibrary),
    ACCESSOR(TemperatureSensor, get_data_interval(&s.u), "PhidgetTemperatureSensor_getDataInterval", kLibrary),
    ACCESSOR(TemperatureSensor, get_min_data_interval(&s.u), "PhidgetTemperatureSensor_getMinDataInterval", kLibrary),
    ACCESSOR(TemperatureSensor, get_max_data_interval(&s.u), "PhidgetTemperatureSensor_getMaxDataInterval", kLibrary),
    ACCESSOR(TemperatureSensor, set_RTDType(PhidgetTemperatureSensor_RTDType(1)), "PhidgetTemperatureSensor_setRTDType", kLibrary),
    ACCESSOR(TemperatureSensor, get_RTDType(&s.e<PhidgetTemperatureSensor_RTDType>()), "PhidgetTemperatureSensor_getRTDType", kLibrary),
    ACCESSOR(TemperatureSensor, set_RTDWireSetup(Phidget_RTDWireSetup(1)), "PhidgetTemperatureSensor_setRTDWireSetup", kLibrary),
    ACCESSOR(TemperatureSensor, get_RTDWireSetup(&s.e<Phidget_RTDWireSetup>()), "PhidgetTemperatureSensor_getRTDWireSetup", kLibrary),
    ACCESSOR(TemperatureSensor, get_temperature(&s.d), "PhidgetTemperatureSensor_getTemperature", kGateway),
    ACCESSOR(TemperatureSensor, get_min_temperature(&s.d), "PhidgetTemperatureSensor_getMinTemperature", kGateway),
    ACCESSOR(TemperatureSensor, get_max_temperature(&s.d), "PhidgetTemperatureSensor_getMaxTemperature", kGateway),
    ACCESSOR(TemperatureSensor, set_temperature_change_trigger(0.5), "PhidgetTemperatureSensor_setTemperatureChangeTrigger", kGateway),
    ACCESSOR(TemperatureSensor, get_temperature_change_trigger(&s.d), "PhidgetTemperatureSensor_getTemperatureChangeTrigger", kGateway),
    ACCESSOR(TemperatureSensor, get_min_temperature_change_trigger(&s.d), "PhidgetTemperatureSensor_getMinTemperatureChangeTrigger", kLibrary),
    ACCESSOR(TemperatureSensor, get_max_temperature_change_trigger(&s.d), "PhidgetTemperatureSensor_getMaxTemperatureChangeTrigger", kLibrary),
    ACCESSOR(TemperatureSensor, set_termocouple_type(PhidgetTemperatureSensor_ThermocoupleType(1)), "PhidgetTemperatureSensor_setThermocoupleType", kLibrary),
    ACCESSOR(TemperatureSensor, get_termocouple_type(&s.e<PhidgetTemperatureSensor_ThermocoupleType>()), "PhidgetTemperatureSensor_getThermocoupleType", kLibrary),
    ACCESSOR(TextLCD, get_rows(&s.i), "PhidgetLCD_getHeight", kGateway),
    ACCESSOR(TextLCD, get_columns(&s.i), "PhidgetLCD_getWidth", kGateway),
    ACCESSOR(TextLCD, get_cursor_on(&s.i), "PhidgetLCD_getCursorOn", kGateway),
    ACCESSOR(TextLCD, set_cursor_on(1), "PhidgetLCD_setCursorOn", kGateway),
    ACCESSOR(TextLCD, get_cursor_blink(&s.i), "PhidgetLCD_getCursorBlink", kGateway),
    ACCESSOR(TextLCD, set_cursor_blink(1), "PhidgetLCD_setCursorBlink", kGateway),
    ACCESSOR(TextLCD, get_backlight(&s.d), "PhidgetLCD_getBacklight", kGateway),
    ACCESSOR(TextLCD, get_contrast(&s.d), "PhidgetLCD_getContrast", kGateway),
    ACCESSOR(VoltageInput, get_raw_value(&s.d), "PhidgetVoltageInput_getVoltage", kGateway),
    ACCESSOR(VoltageInput, get_value(&s.d), "PhidgetVoltageInput_getVoltage", kGateway),
    ACCESSOR(VoltageInput, set_sensor_value_change_trigger(0.5), "PhidgetVoltageInput_setVoltageChangeTrigger", kGateway),
    ACCESSOR(VoltageInput, get_sensor_value_change_trigger(&s.d), "PhidgetVoltageInput_getVoltageChangeTrigger", kGateway),
    ACCESSOR(VoltageInput, set_voltage_change_trigger(0.5), "PhidgetVoltageInput_setVoltageChangeTrigger", kGateway),
    ACCESSOR(VoltageInput, get_voltage_change_trigger(&s.d), "PhidgetVoltageInput_getVoltageChangeTrigger", kGateway),
    ACCESSOR(VoltageInput, get_min_value(&s.d), "PhidgetVoltageInput_getMinVoltage", kGateway),
    ACCESSOR(VoltageInput, get_max_value(&s.d), "PhidgetVoltageInput_getMaxVoltage", kGateway),
    ACCESSOR(VoltageOutput, set_enabled(1), "PhidgetVoltageOutput_setEnabled", kGateway),
    ACCESSOR(VoltageOutput, get_current_value(&s.d), "PhidgetVoltageOutput_getVoltage", kGateway),
    ACCESSOR(VoltageOutput, get_min_value(&s.d), "PhidgetVoltageOutput_getMinVoltage", kGateway),
    ACCESSOR(VoltageOutput, get_max_value(&s.d), "PhidgetVoltageOutput_getMaxVoltage", kGateway),
    ACCESSOR(VoltageRatioInput, get_gain(&s.e<PhidgetVoltageRatioInput_BridgeGain>()), "PhidgetVoltageRatioInput_getBridgeGain", kGateway),
    ACCESSOR(VoltageRatioInput, set_bridge_enabled(1), "PhidgetVoltageRatioInput_setBridgeEnabled", kGateway),
    ACCESSOR(VoltageRatioInput, get_bridge_enabled(&s.i), "PhidgetVoltageRatioInput_getBridgeEnabled", kGateway),
    ACCESSOR(VoltageRatioInput, get_value(&s.d), "PhidgetVoltageRatioInput_getVoltageRatio", kGateway),
    ACCESSOR(VoltageRatioInput, get_value_min(&s.d), "PhidgetVoltageRatioInput_getMinVoltageRatio", kGateway),
    ACCESSOR(VoltageRatioInput, get_value_max(&s.d), "PhidgetVoltageRatioInput_getMaxVoltageRatio", kGateway),
    ACCESSOR(VoltageRatioInput, set_enabled(1), "PhidgetVoltageRatioInput_setBridgeEnabled", kGateway),
    ACCESSOR(VoltageRatioInput, get_enabled(&s.i), "PhidgetVoltageRatioInput_getBridgeEnabled", kGateway),
    ACCESSOR(VoltageRatioInput, set_data_rate(1), "PhidgetVoltageRatioInput_setDataInterval", kGateway),
    ACCESSOR(VoltageRatioInput, get_data_rate(&s.u), "PhidgetVoltageRatioInput_getDataInterval", kGateway),
    ACCESSOR(VoltageRatioInput, get_data_rate_min(&s.u), "PhidgetVoltageRatioInput_getMinDataInterval", kGateway),
    ACCESSOR(VoltageRatioInput, get_data_rate_max(&s.u), "PhidgetVoltageRatioInput_getMaxDataInterval", kGateway),
    // accessors that do more than one call, named by their main library call
    ACCESSOR(AdvancedServo, write_motor_position(90.0), "PhidgetRCServo_setTargetPosition", kGateway),
    ACCESSOR(AdvancedServo, set_motor_on(1), "PhidgetRCServo_setEngaged", kGateway),
    ACCESSOR(DigitalOutput, set_new_state(1), "PhidgetDigitalOutput_setState_async", kGateway),
    ACCESSOR(Encoder, get_position(&s.ll), "PhidgetEncoder_getPosition", kGateway),
    ACCESSOR(Magnetometer, set_correction_parameters(50, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0), "PhidgetMagnetometer_setCorrectionParameters", kLibrary),
    ACCESSOR(RFID, write_tag("0108a3b2c4", 0, PROTOCOL_EM4100, 0), "PhidgetRFID_write", kGateway),
    ACCESSOR(Spatial, set_magnetometer_correction_parameters(50, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0), "PhidgetSpatial_setMagnetometerCorrectionParameters", kLibrary),
    ACCESSOR(Stepper, write_target_position(100.0), "PhidgetStepper_setTargetPosition", kGateway),
    ACCESSOR(Stepper, set_acceleration(1000.0), "PhidgetStepper_setAcceleration", kGateway),
    ACCESSOR(Stepper, set_velocity_limit(1000.0), "PhidgetStepper_setVelocityLimit", kGateway),
    ACCESSOR(TextLCD, clear(), "PhidgetLCD_clear", kLibrary),
    ACCESSOR(TextLCD, initialize(), "PhidgetLCD_initialize", kGateway),
    ACCESSOR(TextLCD, set_backlight(0.5), "PhidgetLCD_setBacklight", kGateway),
    ACCESSOR(TextLCD, set_contrast(0.5), "PhidgetLCD_setContrast", kGateway),
    ACCESSOR(TextLCD, set_screen_size(SCREEN_SIZE_2x20), "PhidgetLCD_setScreenSize", kGateway),
    ACCESSOR(TextLCD, write_text(0, 0, "Hi"), "PhidgetLCD_writeText", kGateway),
    ACCESSOR(VoltageOutput, get_enabled(&s.i), "PhidgetVoltageOutput_getEnabled", kGateway),
    ACCESSOR(VoltageOutput, set_value(1.5), "PhidgetVoltageOutput_setVoltage", kGateway),
    ACCESSOR(VoltageRatioInput, get_current_value(&s.d), "PhidgetVoltageRatioInput_getVoltageRatio", kGateway),
    ACCESSOR(VoltageRatioInput, set_gain(BRIDGE_GAIN_64), "PhidgetVoltageRatioInput_setBridgeGain", kGateway),
};

#undef ACCESSOR

// Adds to the simulator fixture a store of wrappers, one local and one gateway wrapper per channel
// class, so that the table tests attach and open a channel once for a class and not once for a
// row. What is stored lasts for one test, since each test has its own fixture object.
class AccessorTest : public SimFixture {
protected:
    // The channel class of a library function's class ("PhidgetRCServo_getPosition" -> RC servo).
    int classOf(const std::string& function) {
        // The first underscore ends the class part, so a name with a second one, such as
        // PhidgetDigitalOutput_setState_async, still gives DigitalOutput.
        const auto end = function.find('_');
        // 7 is the length of "Phidget". In PhidgetRCServo_getPosition the underscore is at index
        // 14, so 14 - 7 = 7 characters are taken: RCServo. The simulator then translates that name
        // into its class number.
        return sim->classFromName(function.substr(7, end - 7));
    }

    // One attached channel and one wrapper of it per class, made on first use.
    PhidgetHandlers& wrapperFor(int channelClass, bool gateway) {
        // A reference to the map's entry, which is created empty on first use. Filling it below
        // therefore stores the wrapper for the next row of the same class, without a second
        // lookup.
        auto& slot = (gateway ? gatewayWrappers : localWrappers)[channelClass];
        if (!slot) {
            const auto s = channelSpec(channelClass);
            // Checked apart from the slot, because the local and the gateway wrapper of a class
            // stand for the same simulated channel. A test that asked for both would otherwise
            // attach it twice.
            if (!attached.count(channelClass)) {
                attach(s);
                attached.insert(channelClass);
            }
            // A gateway channel is never opened through the library.
            slot = make(s, !gateway);
            // Marks the wrapper as one behind a gateway. This is what separates the two kinds:
            // both are made from the same channel description, and the accessors are called in the
            // same way.
            if (slot && gateway) slot->connectionType = CONNECTION_BLUETOOTH;
        }
        // The fixture keeps the wrapper; the caller gets a reference to use until the test ends.
        return *slot;
    }

    // The channel classes whose simulated channel has been attached in this test.
    std::set<int> attached;
    // Two maps keyed by channel class. Keeping them apart means that a wrapper marked as a gateway
    // one is not handed out for a local check, since the mark is set once and not taken back.
    std::map<int, Manager::WrapperPtr> localWrappers, gatewayWrappers;
};

// Looks for a function anywhere in the recorded calls, whatever its position and however often it
// was called. That suits accessors that make further library calls besides the one their row
// names.
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Runs each row on a local channel and looks for its function in the simulator's log. It proves
// which library function is reached, but not that values are passed on correctly; scaling and
// repeating are checked by the tests further down.
TEST_F(AccessorTest, EveryAccessorCallsTheLibraryFunctionItsNameMapsTo) {
    for (const auto& row : kAccessors) {
        // The rows share one loop, so without this trace a failed check would not tell which
        // accessor it was about.
        SCOPED_TRACE(row.name);
        const int channelClass = classOf(row.function);
        // A class number of zero or less stops the test before a channel is attached for it. Since
        // this is an ASSERT, the rows after it are not run either.
        ASSERT_GT(channelClass, 0);
        PhidgetHandlers& w = wrapperFor(channelClass, false);
        const auto s = channelSpec(channelClass);
        // Has to come after wrapperFor(), which may have just made the wrapper and opened its
        // channel. Calls made then, or by the previous row, could otherwise contain the expected
        // function and let this row pass wrongly.
        forgetCalls(s);
        // New for each row, so out parameters start at zero again, apart from the enum values that
        // e() keeps.
        Scratch scratch;
        // The returned code is left aside: the values in the table are there to make a call, and
        // whether the simulated device accepts them is not the question here.
        row.call(w, scratch);
        EXPECT_TRUE(contains(calledFunctions(s), row.function));
    }
}

// Runs the same rows on wrappers marked as gateway channels. A kGateway row must leave the library
// alone and report the failed exchange; a kLibrary row must call its function as before.
// Accelerometer shows both: get_acceleration is expected to give 4 and an empty log,
// get_axis_count to call PhidgetAccelerometer_getAxisCount.
TEST_F(AccessorTest, OnAGatewayChannelOnlyAccessorsWithoutGatewayFormCallTheLibrary) {
    // No gateway transport answers here: every gateway exchange fails with 4.
    for (const auto& row : kAccessors) {
        SCOPED_TRACE(row.name);
        const int channelClass = classOf(row.function);
        // Asks for the gateway wrapper, whose channel was not opened through the library. No
        // opening call can thus blur the check for an empty log.
        PhidgetHandlers& w = wrapperFor(channelClass, true);
        const auto s = channelSpec(channelClass);
        // Still needed although this channel is not opened: the rows of a class share one log, and
        // a kLibrary row just before would have left its call there.
        forgetCalls(s);
        Scratch scratch;
        const int code = row.call(w, scratch);
        // Read once into a local, since both branches and the failure message below use the same
        // list.
        const auto calls = calledFunctions(s);
        if (row.form == kGateway) {
            // The exchange's failure has to come back to the caller as it is. A 0 here would mean
            // that an accessor hid the failure, or had answered without asking the gateway.
            EXPECT_EQ(code, 4);
            // front() is evaluated only when the check fails, and then the list has at least one
            // entry to show: the library function that should not have been called.
            EXPECT_TRUE(calls.empty()) << calls.front();
        } else {
            // Here the code is not compared. The channel is not open, so the library may well
            // refuse the call; what counts is that the accessor made it.
            EXPECT_TRUE(contains(calls, row.function));
        }
    }
}

// Some operations are offered by the wrappers but answered with a fixed code. The test checks
// three things for each: the code, that the out parameters are left untouched, and that no library
// call was made.
TEST_F(AccessorTest, UnsupportedOperationsAnswerWithoutCallingTheLibrary) {
    // Like AccessorRow, but it names the channel class directly, as there is no library function
    // to read it from, and holds the code to expect.
    struct Row {
        const char* name;
        int channelClass;
        // Both out parameters are passed to each row so that one signature fits them all. A row
        // that sets something ignores them, and a getter passes on the one of its type.
        int (*call)(PhidgetHandlers&, int*, double*);
        int code;
    };
    // The code is 20 for the heating, algorithm gain and algorithm zeroing rows, and 28 for the
    // sonar reflections. That last accessor needs three unsigned out parameters, which its lambda
    // provides itself, so the check for untouched values does not cover them.
    const Row rows[] = {
        {"Accelerometer::set_heating_enabled", PHIDCHCLASS_ACCELEROMETER, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Accelerometer&>(w).set_heating_enabled(1); }, 20},
        {"Accelerometer::get_heating_enabled", PHIDCHCLASS_ACCELEROMETER, [](PhidgetHandlers& w, int* i, double*) { return dynamic_cast<Accelerometer&>(w).get_heating_enabled(i); }, 20},
        {"Magnetometer::set_heating_enabled", PHIDCHCLASS_MAGNETOMETER, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Magnetometer&>(w).set_heating_enabled(1); }, 20},
        {"Magnetometer::get_heating_enabled", PHIDCHCLASS_MAGNETOMETER, [](PhidgetHandlers& w, int* i, double*) { return dynamic_cast<Magnetometer&>(w).get_heating_enabled(i); }, 20},
        {"Gyroscope::set_heating_enabled", PHIDCHCLASS_GYROSCOPE, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Gyroscope&>(w).set_heating_enabled(1); }, 20},
        {"Gyroscope::get_heating_enabled", PHIDCHCLASS_GYROSCOPE, [](PhidgetHandlers& w, int* i, double*) { return dynamic_cast<Gyroscope&>(w).get_heating_enabled(i); }, 20},
        {"Spatial::set_heating_enabled", PHIDCHCLASS_SPATIAL, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Spatial&>(w).set_heating_enabled(1); }, 20},
        {"Spatial::get_heating_enabled", PHIDCHCLASS_SPATIAL, [](PhidgetHandlers& w, int* i, double*) { return dynamic_cast<Spatial&>(w).get_heating_enabled(i); }, 20},
        {"Spatial::set_algorithm_magnetometer_gain", PHIDCHCLASS_SPATIAL, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Spatial&>(w).set_algorithm_magnetometer_gain(0.5); }, 20},
        {"Spatial::get_algorithm_magnetometer_gain", PHIDCHCLASS_SPATIAL, [](PhidgetHandlers& w, int*, double* d) { return dynamic_cast<Spatial&>(w).get_algorithm_magnetometer_gain(d); }, 20},
        {"Spatial::zero_algorithm", PHIDCHCLASS_SPATIAL, [](PhidgetHandlers& w, int*, double*) { return dynamic_cast<Spatial&>(w).zero_algorithm(); }, 20},
        {"DistanceSensor::get_sonarReflections", PHIDCHCLASS_DISTANCESENSOR, [](PhidgetHandlers& w, int*, double*) { unsigned a = 0, b = 0, c = 0; return dynamic_cast<DistanceSensor&>(w).get_sonarReflections(&a, &b, &c); }, 28},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto s = channelSpec(row.channelClass);
        attach(s);
        // A new wrapper for each row, on a local channel. With a gateway channel an empty log
        // would prove little, as the library is avoided there by many accessors anyway.
        auto w = make(s);
        // Making the wrapper may open the channel, so the log is emptied after it and just before
        // the accessor runs.
        forgetCalls(s);
        // Values that are neither zero nor a likely reading. If an accessor wrote a default into
        // its out parameter, the checks below would show it, which a starting value of 0 would
        // not.
        int i = -7;
        double d = -7.5;
        EXPECT_EQ(row.call(*w, &i, &d), row.code);
        EXPECT_EQ(i, -7);
        // The value is compared exactly because it should not have been written at all; no
        // calculation is involved that could round it.
        EXPECT_EQ(d, -7.5);
        EXPECT_TRUE(calledFunctions(s).empty());
        // Several rows use the same class, Spatial five times in a row, and hence the same
        // channel. It is detached so that the next row can attach it afresh.
        detach(s);
    }
}

// ---- Accessors that scale or repeat ----

class ScaledAccessorTest : public SimFixture {};

// One simulated voltage is read through two accessors with different scales, and the limits
// through a third that does not scale. Callers have to know which is which, since all three
// deliver a plain double.
TEST_F(ScaledAccessorTest, VoltageInputReadsInMillivoltsAndOnTheSensorScale) {
    // The channel is described by a default specification for its class. Its serial number, hub
    // port, channel and class together name it in each of the simulator calls below.
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGEINPUT);
    attach(s);
    // The typed form of make() gives the wrapper as its own class, so the accessors are called
    // without the cast the table needs.
    auto w = make<VoltageInput>(s);
    ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "Voltage", "2.5"));
    double v = 0;
    EXPECT_EQ(w->get_value(&v), 0);
    // The sensor scale runs from 0 to 1000 over 0 to 5 volts, a factor of 200: 2.5 * 200 = 500.
    EXPECT_DOUBLE_EQ(v, 500.0);
    EXPECT_EQ(w->get_raw_value(&v), 0);
    // The raw value is in millivolts: 2.5 * 1000 = 2500. The comparison allows a few units in the
    // last place, which covers the rounding of the multiplication.
    EXPECT_DOUBLE_EQ(v, 2500.0);
    // Limits stay in volts.
    ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "MaxVoltage", "5"));
    // 5 volts come back as 5, not as 1000 or 5000. A caller that compares a reading with this
    // limit has to bring the two to one scale first.
    EXPECT_EQ(w->get_max_value(&v), 0);
    EXPECT_DOUBLE_EQ(v, 5.0);
}

// Both accessors read the same library value, and the table above even lists the same function for
// them, but they deliver it in different units. Mixing them up gives a result that is wrong by a
// factor of 1000.
TEST_F(ScaledAccessorTest, VoltageRatioValueIsInMillivoltsPerVoltAndTheCurrentValueIsNot) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGERATIOINPUT);
    attach(s);
    auto w = make<VoltageRatioInput>(s);
    ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "VoltageRatio", "0.0123"));
    double v = 0;
    EXPECT_EQ(w->get_value(&v), 0);
    // 0.0123 volts per volt is 0.0123 * 1000 = 12.3 millivolts per volt.
    EXPECT_DOUBLE_EQ(v, 12.3);
    EXPECT_EQ(w->get_current_value(&v), 0);
    // The same reading without the factor, as the library gave it.
    EXPECT_DOUBLE_EQ(v, 0.0123);
}

// Covers get_current_value() when the library has no ratio yet: it reads again after a pause,
// gives up after a limited time with the library's own code, and returns the ratio if one arrives
// before that.
TEST_F(ScaledAccessorTest, CurrentValueWaitsABoundedTimeForTheFirstRatio) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGERATIOINPUT);
    attach(s);
    auto w = make<VoltageRatioInput>(s);
    // The read fails with 51 from here on until the failure is taken back, so this first part runs
    // the wait to its end.
    ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass,
                          "PhidgetVoltageRatioInput_getVoltageRatio", 51));
    forgetCalls(s);
    // Sets the fixture's clock back to zero, so that slept() below counts the pauses of this one
    // call and nothing from opening the channel.
    clock.resetCounts();
    double v = 0;
    // The code of the failed read reaches the caller; the wait does not turn it into a code of its
    // own.
    EXPECT_EQ(w->get_current_value(&v), 51);
    const auto calls = calledFunctions(s);
    // Counts the reads by name, since the log may hold other calls as well. More than one read is
    // the proof that the accessor tried again.
    const auto reads = std::count(calls.begin(), calls.end(), "PhidgetVoltageRatioInput_getVoltageRatio");
    EXPECT_GT(reads, 1);
    // The bounds leave the exact number of attempts and the length of a pause open. Below 100 the
    // accessor would give up before a first value had a fair chance to come, and above 1000 it
    // would hold up its caller for too long.
    EXPECT_GE(clock.slept().count(), 100);
    EXPECT_LE(clock.slept().count(), 1000);

    // A ratio that arrives while it waits is delivered.
    ASSERT_TRUE(sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass,
                          "PhidgetVoltageRatioInput_getVoltageRatio", 0));
    // The permanent failure was cleared just before, so now exactly three reads fail and the
    // fourth succeeds. An accessor that read fewer than four times within its limit would return
    // 51 here.
    ASSERT_TRUE(sim->failTimes(s.serialNumber, s.hubPort, s.channel, s.channelClass,
                               "PhidgetVoltageRatioInput_getVoltageRatio", 51, 3));
    // The value that the fourth read finds. The failing reads do not use it up, as it is a
    // property of the simulated channel and not a queued answer.
    ASSERT_TRUE(sim->set(s.serialNumber, s.hubPort, s.channel, s.channelClass, "VoltageRatio", "0.25"));
    EXPECT_EQ(w->get_current_value(&v), 0);
    EXPECT_DOUBLE_EQ(v, 0.25);
}

// Pins down how set_gain() repeats. If the library answers 4, the accessor reads the ratio once
// and sets the gain a second time, and that second answer is final. Any other code tested here is
// returned at once, without a read.
TEST_F(ScaledAccessorTest, GainChangeInterruptedOnceIsRetriedAfterOneRead) {
    const auto s = channelSpec(PHIDCHCLASS_VOLTAGERATIOINPUT);
    attach(s);
    auto w = make<VoltageRatioInput>(s);
    // The two names are kept as strings because they are used both to tell the simulator what
    // should fail and to write down the expected sequence of calls.
    const std::string setGain = "PhidgetVoltageRatioInput_setBridgeGain";
    const std::string read = "PhidgetVoltageRatioInput_getVoltageRatio";
    // How the library behaves, and what the accessor must make of it: the code it returns and the
    // exact calls it makes on the way.
    struct Row {
        int code;   // what setBridgeGain answers
        // A count of 1 lets the repeated attempt succeed, which tells a recovery apart from a
        // lasting failure. For code 0 the count has no effect.
        int times;  // how many times (0: always)
        int result;
        // The calls in order, compared as a whole.
        std::vector<std::string> calls;
    };
    // Traced through: with 4 once, the second setting succeeds and the result is 0. With 4 every
    // time, the call sequence is the same and the result is 4, so there is no third attempt. With
    // 21 there is a single call and 21 comes back. With 0 there is a single call and nothing to
    // repeat.
    const Row rows[] = {
        {4, 1, 0, {setGain, read, setGain}},
        {4, 0, 4, {setGain, read, setGain}},
        {21, 0, 21, {setGain}},
        {0, 0, 0, {setGain}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Takes back what the previous row arranged. The second row makes the function fail
        // without end, and the rows share one channel, so that failure would otherwise reach into
        // the third and fourth.
        sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, setGain, 0);
        // Code 0 needs no arrangement, as clearing the failure has already made the call succeed.
        if (row.code) {
            if (row.times)
                sim->failTimes(s.serialNumber, s.hubPort, s.channel, s.channelClass, setGain, row.code, row.times);
            else
                sim->fail(s.serialNumber, s.hubPort, s.channel, s.channelClass, setGain, row.code);
        }
        // One wrapper serves all the rows, so the log still holds the calls of the row before.
        forgetCalls(s);
        EXPECT_EQ(w->set_gain(BRIDGE_GAIN_64), row.result);
        // Compares the whole list and not just its contents, unlike contains() above: the order
        // and the number of calls are the point here, and one attempt too many has to fail the
        // test.
        EXPECT_EQ(calledFunctions(s), row.calls);
    }
}

}  // namespace
