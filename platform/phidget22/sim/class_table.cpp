/*
 * Answers from constant tables what a channel of a given class looks like and which settings it
 * takes. defaultSpec and defaultProperties build a new channel's identity and its starting
 * properties as text. checkForm, limitNames, accepts and isUnsupported each judge one aspect of a
 * request, and combining their answers is left to the caller. The getter, default and limit tables
 * are keyed by class name, so a class number first goes through classNameOf. The functions change
 * no shared state, so they can be called in any order.
 */
#include "class_table.h"

#include <phidget22.h>

#include "value_codec.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

namespace phidsim {
namespace {

// Pairs a library class number with the name that serves as key in the getter, default and limit
// tables. The spelling must match those tables to the letter, since they are compared with case.
struct ClassName {
    int value;
    const char* name;
};

// Searched in both directions, by classFromName and classNameOf, and the first match wins, so
// numbers and names both have to be unique. A class left out here has an empty name, and with it
// no default properties and no known ones.
constexpr ClassName kClassNames[] = {
    {PHIDCHCLASS_ACCELEROMETER, "Accelerometer"},
    {PHIDCHCLASS_CURRENTINPUT, "CurrentInput"},
    {PHIDCHCLASS_DATAADAPTER, "DataAdapter"},
    {PHIDCHCLASS_DCMOTOR, "DCMotor"},
    {PHIDCHCLASS_DIGITALINPUT, "DigitalInput"},
    {PHIDCHCLASS_DIGITALOUTPUT, "DigitalOutput"},
    {PHIDCHCLASS_DISTANCESENSOR, "DistanceSensor"},
    {PHIDCHCLASS_ENCODER, "Encoder"},
    {PHIDCHCLASS_FREQUENCYCOUNTER, "FrequencyCounter"},
    {PHIDCHCLASS_GPS, "GPS"},
    {PHIDCHCLASS_LCD, "LCD"},
    {PHIDCHCLASS_GYROSCOPE, "Gyroscope"},
    {PHIDCHCLASS_HUB, "Hub"},
    {PHIDCHCLASS_CAPACITIVETOUCH, "CapacitiveTouch"},
    {PHIDCHCLASS_HUMIDITYSENSOR, "HumiditySensor"},
    {PHIDCHCLASS_IR, "IR"},
    {PHIDCHCLASS_LIGHTSENSOR, "LightSensor"},
    {PHIDCHCLASS_MAGNETOMETER, "Magnetometer"},
    {PHIDCHCLASS_LEDARRAY, "LEDArray"},
    {PHIDCHCLASS_POWERGUARD, "PowerGuard"},
    {PHIDCHCLASS_PRESSURESENSOR, "PressureSensor"},
    {PHIDCHCLASS_RCSERVO, "RCServo"},
    {PHIDCHCLASS_RESISTANCEINPUT, "ResistanceInput"},
    {PHIDCHCLASS_RFID, "RFID"},
    {PHIDCHCLASS_SOUNDSENSOR, "SoundSensor"},
    {PHIDCHCLASS_SPATIAL, "Spatial"},
    {PHIDCHCLASS_STEPPER, "Stepper"},
    {PHIDCHCLASS_TEMPERATURESENSOR, "TemperatureSensor"},
    {PHIDCHCLASS_VOLTAGEINPUT, "VoltageInput"},
    {PHIDCHCLASS_VOLTAGEOUTPUT, "VoltageOutput"},
    {PHIDCHCLASS_VOLTAGERATIOINPUT, "VoltageRatioInput"},
    {PHIDCHCLASS_FIRMWAREUPGRADE, "FirmwareUpgrade"},
    {PHIDCHCLASS_GENERIC, "Generic"},
    {PHIDCHCLASS_MOTORPOSITIONCONTROLLER, "MotorPositionController"},
    {PHIDCHCLASS_BLDCMOTOR, "BLDCMotor"},
    {PHIDCHCLASS_DICTIONARY, "Dictionary"},
    {PHIDCHCLASS_PHSENSOR, "PHSensor"},
    {PHIDCHCLASS_MOTORVELOCITYCONTROLLER, "MotorVelocityController"},
};

// One realistic device per class. VINT rows are on the hub port the caller gives.
struct Device {
    // Key of the row; defaultSpec takes the first row with the class and ignores later ones.
    int channelClass;
    int deviceClass;
    const char* deviceClassName;
    const char* deviceName;
    int deviceID;
    int deviceVersion;
    // Reaches isUnsupported through the spec: the bridge subclass of the voltage ratio input is
    // what keeps BridgeGain and BridgeEnabled available on its default device.
    int channelSubclass;
};

// Not every class in kClassNames has a row: IR, GPS and Dictionary, for example, have none, and
// defaultSpec then fills in just the address and the class. The device IDs chosen here also select
// rows in kAccepted and kUnsupported, so a changed ID changes which settings the default device
// takes.
constexpr Device kDevices[] = {
    {PHIDCHCLASS_ACCELEROMETER, PHIDCLASS_ACCELEROMETER, "PhidgetAccelerometer", "PhidgetAccelerometer 3-Axis", 36, 400, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_CURRENTINPUT, PHIDCLASS_MOTORCONTROL, "PhidgetMotorControl", "PhidgetMotorControl HC", 41, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_DCMOTOR, PHIDCLASS_MOTORCONTROL, "PhidgetMotorControl", "PhidgetMotorControl 1-Motor", PHIDID_1065, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_DIGITALINPUT, PHIDCLASS_INTERFACEKIT, "PhidgetInterfaceKit", "PhidgetInterfaceKit 8/8/8", PHIDID_1010_1013_1018_1019, 900, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_DIGITALOUTPUT, PHIDCLASS_INTERFACEKIT, "PhidgetInterfaceKit", "PhidgetInterfaceKit 8/8/8", PHIDID_1010_1013_1018_1019, 900, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_DISTANCESENSOR, PHIDCLASS_VINT, "PhidgetVINT", "Sonar Phidget", 59, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_ENCODER, PHIDCLASS_ENCODER, "PhidgetEncoder", "PhidgetEncoder HighSpeed 4-Input", 25, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_FREQUENCYCOUNTER, PHIDCLASS_FREQUENCYCOUNTER, "PhidgetFrequencyCounter", "PhidgetFrequencyCounter", 31, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_LCD, PHIDCLASS_TEXTLCD, "PhidgetTextLCD", "PhidgetTextLCD 20x2 with PhidgetInterfaceKit 8/8/8", PHIDID_1202_1203, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_GYROSCOPE, PHIDCLASS_SPATIAL, "PhidgetSpatial", "PhidgetSpatial 3/3/3 Basic", 20, 300, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_HUB, PHIDCLASS_HUB, "PhidgetHub", "6-Port USB VINT Hub Phidget", PHIDID_HUB0000, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_CAPACITIVETOUCH, PHIDCLASS_INTERFACEKIT, "PhidgetInterfaceKit", "PhidgetLinearTouch", 10, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_HUMIDITYSENSOR, PHIDCLASS_VINT, "PhidgetVINT", "Humidity Phidget", PHIDID_HUM1000, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_LIGHTSENSOR, PHIDCLASS_VINT, "PhidgetVINT", "Light Phidget", 72, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_MAGNETOMETER, PHIDCLASS_SPATIAL, "PhidgetSpatial", "PhidgetSpatial 3/3/3 Basic", 20, 300, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_PRESSURESENSOR, PHIDCLASS_VINT, "PhidgetVINT", "Barometer Phidget", 79, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_RCSERVO, PHIDCLASS_ADVANCEDSERVO, "PhidgetAdvancedServo", "PhidgetAdvancedServo 8-Motor", PHIDID_1061, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_RESISTANCEINPUT, PHIDCLASS_VINT, "PhidgetVINT", "RTD Phidget", 90, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_RFID, PHIDCLASS_RFID, "PhidgetRFID", "PhidgetRFID Read-Write", PHIDID_1024, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_SOUNDSENSOR, PHIDCLASS_VINT, "PhidgetVINT", "Sound Phidget", 85, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_SPATIAL, PHIDCLASS_SPATIAL, "PhidgetSpatial", "PhidgetSpatial 3/3/3 Basic", 20, 300, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_STEPPER, PHIDCLASS_STEPPER, "PhidgetStepper", "PhidgetStepper Bipolar 1-Motor", PHIDID_1063, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_TEMPERATURESENSOR, PHIDCLASS_TEMPERATURESENSOR, "PhidgetTemperatureSensor", "PhidgetTemperatureSensor 4-Input", PHIDID_1048, 200, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_VOLTAGEINPUT, PHIDCLASS_INTERFACEKIT, "PhidgetInterfaceKit", "PhidgetInterfaceKit 8/8/8", PHIDID_1010_1013_1018_1019, 900, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_VOLTAGEOUTPUT, PHIDCLASS_ANALOG, "PhidgetAnalog", "PhidgetAnalog 4-Output", 4, 100, PHIDCHSUBCLASS_NONE},
    {PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDCLASS_BRIDGE, "PhidgetBridge", "PhidgetBridge 4-Input", PHIDID_1046, 100, PHIDCHSUBCLASS_VOLTAGERATIOINPUT_BRIDGE},
    {PHIDCHCLASS_PHSENSOR, PHIDCLASS_PHSENSOR, "PhidgetPHSensor", "PhidgetPHSensor", 35, 100, PHIDCHSUBCLASS_NONE},
};

// The SKU of each device ID the simulator's defaults and tests use.
struct Sku {
    int deviceID;
    const char* sku;
};
// Several IDs may share one SKU: the four hub port modes have device IDs of their own but all
// answer "HUB0000". An ID without a row yields an empty string from skuOf.
constexpr Sku kSkus[] = {
    {PHIDID_1002, "1002"}, {PHIDID_1010_1013_1018_1019, "1018"}, {PHIDID_1015, "1015"}, {PHIDID_1024, "1024"},
    {PHIDID_1042, "1042"}, {PHIDID_1046, "1046"}, {PHIDID_1047, "1047"}, {PHIDID_1048, "1048"},
    {PHIDID_1054, "1054"}, {PHIDID_1058, "1058"}, {PHIDID_1059, "1059"}, {PHIDID_1061, "1061"},
    {PHIDID_1063, "1063"}, {PHIDID_1064, "1064"}, {PHIDID_1065, "1065"}, {PHIDID_1202_1203, "1202"},
    {PHIDID_1204, "1204"}, {PHIDID_DST1200, "DST1200"}, {PHIDID_HUB0000, "HUB0000"}, {PHIDID_HUM1000, "HUM1000"},
    {PHIDID_LUX1000, "LUX1000"}, {PHIDID_PRE1000, "PRE1000"}, {PHIDID_SND1000, "SND1000"}, {PHIDID_TMP1200, "TMP1200"},
    {PHIDID_LCD1100, "LCD1100"}, {PHIDID_DIGITALINPUT_PORT, "HUB0000"}, {PHIDID_DIGITALOUTPUT_PORT, "HUB0000"},
    {PHIDID_VOLTAGEINPUT_PORT, "HUB0000"}, {PHIDID_VOLTAGERATIOINPUT_PORT, "HUB0000"},
};

// Which class has which getter, straight from the interface table, so rows for "*" land
// only on classes that have the property.
struct ClassProperty {
    const char* cls;
    const char* property;
    // Source text of the type, made by the preprocessor. checkForm compares it letter by letter,
    // so a single value whose type is spelled otherwise than "double", "uint32_t" or "uint64_t" is
    // checked as a signed whole number.
    const char* type;  // the getter's value type as declared
    // A count of 3, for example, makes checkForm ask for three numbers separated by commas, such
    // as "0,0,-1".
    int count;         // values of an array getter; 0 for a single value
};
// Built by including the two .def lists with macros that turn each getter entry into one row; the
// # operator makes strings of the arguments. A getter added to either list is picked up here with
// no further change.
constexpr ClassProperty kGetters[] = {
#define PHID_GET(C, P, T) {#C, #P, #T, 0},
#define PHID_GETARR(C, P, T, N) {#C, #P, #T, N},
#include "phidget22_api.def"
#define PHID_GET(C, P, T) {#C, #P, #T, 0},
#define PHID_GETARR(C, P, T, N) {#C, #P, #T, N},
#include "sim_api_extra.def"
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr if the class has
// no such getter. The first match wins, so entries of phidget22_api.def go before those of
// sim_api_extra.def.
const ClassProperty* getterOf(std::string_view cls, std::string_view property) {
    for (const auto& g : kGetters)
        if (cls == g.cls && property == g.property) return &g;
    return nullptr;
}

// Integer properties the library reports as a true/false flag: 0 or 1 only.
constexpr std::string_view kFlags[] = {
    "State", "Enabled", "Engaged", "IsMoving", "TagPresent", "AntennaEnabled", "IsTouched", "CursorOn",
    "CursorBlink", "BridgeEnabled", "SonarQuietMode", "HeatingEnabled", "AutoFlush", "SpeedRampingState",
    "IsHubPortDevice", "Attached",
};

// Holds back "*" defaults and derived data rates from classes that lack the property. An unknown
// class arrives as an empty name and matches nothing.
bool hasGetter(std::string_view cls, std::string_view property) {
    return std::any_of(std::begin(kGetters), std::end(kGetters),
                       [&](const ClassProperty& g) { return cls == g.cls && property == g.property; });
}

// What a channel reports right after attach. "*" rows apply to every class with that
// getter; class rows come later and win. A row without a value is a property the device
// has but reports only once measured or set (51 until then). The functions only the
// simulator declares (sim_api_extra.def) answer 20 for a property no row lists: the
// default device lacks it. Min/Max rows without a getter bound setters only.
struct DefaultRow {
    const char* cls;
    const char* property;
    // Stored as it stands, with no pass through checkForm, so it has to be written in the form the
    // getter's type needs: "0" or "1" for a flag, numbers separated by commas for an array.
    const char* value;
};
// Rows that depend on each other must be changed together, because defaultProperties does not
// derive one from the other: ScreenSize, Width and Height of the LCD are three separate rows.
// DataRate has no row, since it is worked out from DataInterval. Within a class, a later row for
// the same property overwrites an earlier one.
constexpr DefaultRow kDefaults[] = {
    {"*", "DataInterval", "250"}, {"*", "MinDataInterval", "20"}, {"*", "MaxDataInterval", "60000"},

    {"Accelerometer", "AxisCount", "3"}, {"Accelerometer", "MinAcceleration", "-3,-3,-3"},
    {"Accelerometer", "MaxAcceleration", "3,3,3"}, {"Accelerometer", "AccelerationChangeTrigger", "0"},
    {"Accelerometer", "MinAccelerationChangeTrigger", "0"}, {"Accelerometer", "MaxAccelerationChangeTrigger", "6"},

    {"CurrentInput", "MinCurrent", "0"}, {"CurrentInput", "MaxCurrent", "30"},
    {"CurrentInput", "CurrentChangeTrigger", "0"}, {"CurrentInput", "MinCurrentChangeTrigger", "0"},
    {"CurrentInput", "MaxCurrentChangeTrigger", "30"},

    {"DigitalInput", "State", "0"},
    {"DigitalOutput", "State", "0"}, {"DigitalOutput", "MinState", "0"}, {"DigitalOutput", "MaxState", "1"},
    {"DigitalOutput", "DutyCycle", "0"}, {"DigitalOutput", "MinDutyCycle", "0"}, {"DigitalOutput", "MaxDutyCycle", "1"},

    {"DistanceSensor", "MinDistance", "40"}, {"DistanceSensor", "MaxDistance", "10000"},
    {"DistanceSensor", "DistanceChangeTrigger", "0"}, {"DistanceSensor", "MinDistanceChangeTrigger", "0"},
    {"DistanceSensor", "MaxDistanceChangeTrigger", "10000"}, {"DistanceSensor", "SonarQuietMode", "1"},

    {"Encoder", "Position", "0"}, {"Encoder", "Enabled", "1"}, {"Encoder", "IOMode", "1"},
    {"Encoder", "PositionChangeTrigger", "0"}, {"Encoder", "MinPositionChangeTrigger", "0"},
    {"Encoder", "MaxPositionChangeTrigger", "10000"},

    {"FrequencyCounter", "Count", "0"}, {"FrequencyCounter", "TimeElapsed", "0"},
    {"FrequencyCounter", "Enabled", "1"}, {"FrequencyCounter", "FilterType", "2"},
    {"FrequencyCounter", "Frequency", "0"}, {"FrequencyCounter", "MaxFrequency", "1000000"},
    {"FrequencyCounter", "FrequencyCutoff", "1"}, {"FrequencyCounter", "MinFrequencyCutoff", "0.01"},
    {"FrequencyCounter", "MaxFrequencyCutoff", "10"},

    {"LCD", "ScreenSize", "7"}, {"LCD", "Width", "20"}, {"LCD", "Height", "2"},
    {"LCD", "Backlight", "1"}, {"LCD", "MinBacklight", "0"}, {"LCD", "MaxBacklight", "1"},
    {"LCD", "Contrast", "0.5"}, {"LCD", "MinContrast", "0"}, {"LCD", "MaxContrast", "1"},
    {"LCD", "CursorOn", "0"}, {"LCD", "CursorBlink", "0"}, {"LCD", "AutoFlush", "0"},

    {"Spatial", "MinAcceleration", "-8,-8,-8"}, {"Spatial", "MaxAcceleration", "8,8,8"},
    {"Spatial", "MinAngularRate", "-2000,-2000,-2000"}, {"Spatial", "MaxAngularRate", "2000,2000,2000"},
    {"Spatial", "MinMagneticField", "-5.5,-5.5,-5.5"}, {"Spatial", "MaxMagneticField", "5.5,5.5,5.5"},
    {"Spatial", "Algorithm", "1"}, {"Spatial", "AlgorithmMagnetometerGain", "0.005"},
    {"Spatial", "EulerAngles", nullptr}, {"Spatial", "Quaternion", nullptr},

    {"DistanceSensor", "SonarReflections", nullptr},

    {"Gyroscope", "AxisCount", "3"}, {"Gyroscope", "MinAngularRate", "-2000,-2000,-2000"},
    {"Gyroscope", "MaxAngularRate", "2000,2000,2000"},

    {"CapacitiveTouch", "IsTouched", "0"}, {"CapacitiveTouch", "Sensitivity", "0.5"},
    {"CapacitiveTouch", "MinSensitivity", "0"}, {"CapacitiveTouch", "MaxSensitivity", "1"},
    {"CapacitiveTouch", "MinTouchValue", "0"}, {"CapacitiveTouch", "MaxTouchValue", "1"},
    {"CapacitiveTouch", "TouchValueChangeTrigger", "0"}, {"CapacitiveTouch", "MinTouchValueChangeTrigger", "0"},
    {"CapacitiveTouch", "MaxTouchValueChangeTrigger", "1"},

    {"HumiditySensor", "MinHumidity", "0"}, {"HumiditySensor", "MaxHumidity", "100"},
    {"HumiditySensor", "HumidityChangeTrigger", "0"}, {"HumiditySensor", "MinHumidityChangeTrigger", "0"},
    {"HumiditySensor", "MaxHumidityChangeTrigger", "100"},

    {"LightSensor", "MinIlluminance", "0"}, {"LightSensor", "MaxIlluminance", "188000"},
    {"LightSensor", "IlluminanceChangeTrigger", "0"}, {"LightSensor", "MinIlluminanceChangeTrigger", "0"},
    {"LightSensor", "MaxIlluminanceChangeTrigger", "188000"},

    {"Magnetometer", "AxisCount", "3"}, {"Magnetometer", "MinMagneticField", "-5.5,-5.5,-5.5"},
    {"Magnetometer", "MaxMagneticField", "5.5,5.5,5.5"}, {"Magnetometer", "MagneticFieldChangeTrigger", "0"},
    {"Magnetometer", "MinMagneticFieldChangeTrigger", "0"}, {"Magnetometer", "MaxMagneticFieldChangeTrigger", "11"},

    {"PressureSensor", "MinPressure", "50"}, {"PressureSensor", "MaxPressure", "110"},
    {"PressureSensor", "PressureChangeTrigger", "0"}, {"PressureSensor", "MinPressureChangeTrigger", "0"},
    {"PressureSensor", "MaxPressureChangeTrigger", "60"},

    {"RCServo", "MinPosition", "0"}, {"RCServo", "MaxPosition", "180"}, {"RCServo", "Velocity", "0"},
    {"RCServo", "Acceleration", "3125"}, {"RCServo", "MinAcceleration", "3.90625"},
    {"RCServo", "MaxAcceleration", "3125"}, {"RCServo", "Engaged", "0"}, {"RCServo", "IsMoving", "0"},
    {"RCServo", "TargetPosition", nullptr}, {"RCServo", "VelocityLimit", "1900"},
    {"RCServo", "MinVelocityLimit", "0"}, {"RCServo", "MaxVelocityLimit", "1900"},
    {"RCServo", "MinPulseWidth", "1000"}, {"RCServo", "MaxPulseWidth", "2000"},
    {"RCServo", "MinPulseWidthLimit", "0.083"}, {"RCServo", "MaxPulseWidthLimit", "2730.666"},
    {"RCServo", "SpeedRampingState", "1"},

    {"ResistanceInput", "MinResistance", "0"}, {"ResistanceInput", "MaxResistance", "50000"},
    {"ResistanceInput", "ResistanceChangeTrigger", "0"}, {"ResistanceInput", "MinResistanceChangeTrigger", "0"},
    {"ResistanceInput", "MaxResistanceChangeTrigger", "50000"}, {"ResistanceInput", "RTDWireSetup", "3"},

    {"RFID", "AntennaEnabled", "1"}, {"RFID", "TagPresent", "0"},

    {"SoundSensor", "MaxdB", "102"}, {"SoundSensor", "NoiseFloor", "34"}, {"SoundSensor", "SPLRange", "1"},
    {"SoundSensor", "SPLChangeTrigger", "0"}, {"SoundSensor", "MinSPLChangeTrigger", "0"},
    {"SoundSensor", "MaxSPLChangeTrigger", "102"},

    {"Stepper", "Position", "0"}, {"Stepper", "TargetPosition", "0"}, {"Stepper", "Engaged", "0"},
    {"Stepper", "ControlMode", "0"}, {"Stepper", "MinPosition", "-1e15"}, {"Stepper", "MaxPosition", "1e15"},
    {"Stepper", "Acceleration", "10000"}, {"Stepper", "MinAcceleration", "2"},
    {"Stepper", "MaxAcceleration", "10000000"}, {"Stepper", "VelocityLimit", "10000"},
    {"Stepper", "MinVelocityLimit", "0"}, {"Stepper", "MaxVelocityLimit", "250000"},
    {"Stepper", "CurrentLimit", "1"}, {"Stepper", "MinCurrentLimit", "0"}, {"Stepper", "MaxCurrentLimit", "2.5"},
    {"Stepper", "Velocity", "0"}, {"Stepper", "IsMoving", "0"}, {"Stepper", "RescaleFactor", "1"},

    {"TemperatureSensor", "MinTemperature", "-200"}, {"TemperatureSensor", "MaxTemperature", "1372"},
    {"TemperatureSensor", "TemperatureChangeTrigger", "0"}, {"TemperatureSensor", "MinTemperatureChangeTrigger", "0"},
    {"TemperatureSensor", "MaxTemperatureChangeTrigger", "1000"}, {"TemperatureSensor", "ThermocoupleType", "2"},

    {"VoltageInput", "MinVoltage", "0"}, {"VoltageInput", "MaxVoltage", "5"},
    {"VoltageInput", "VoltageChangeTrigger", "0"}, {"VoltageInput", "MinVoltageChangeTrigger", "0"},
    {"VoltageInput", "MaxVoltageChangeTrigger", "5"}, {"VoltageInput", "SensorValueChangeTrigger", "0"},
    {"VoltageInput", "SensorType", "0"}, {"VoltageInput", "SensorValue", nullptr},

    {"VoltageOutput", "MinVoltage", "-10"}, {"VoltageOutput", "MaxVoltage", "10"},
    {"VoltageOutput", "Voltage", "0"}, {"VoltageOutput", "Enabled", "1"}, {"VoltageOutput", "VoltageOutputRange", "1"},

    {"VoltageRatioInput", "MinVoltageRatio", "-1"}, {"VoltageRatioInput", "MaxVoltageRatio", "1"},
    {"VoltageRatioInput", "BridgeGain", "8"}, {"VoltageRatioInput", "BridgeEnabled", "0"},
    {"VoltageRatioInput", "DataInterval", "8"}, {"VoltageRatioInput", "MinDataInterval", "1"},
    {"VoltageRatioInput", "MaxDataInterval", "1000"}, {"VoltageRatioInput", "VoltageRatioChangeTrigger", "0"},
    {"VoltageRatioInput", "MinVoltageRatioChangeTrigger", "0"}, {"VoltageRatioInput", "MaxVoltageRatioChangeTrigger", "1"},
    {"VoltageRatioInput", "SensorType", "0"}, {"VoltageRatioInput", "SensorValue", nullptr},
    {"VoltageRatioInput", "SensorValueChangeTrigger", "0"},

    // Readings a sensor has as soon as it is attached: a room at rest (the device reports its
    // first measurement right away).
    {"VoltageInput", "Voltage", "2.5"}, {"VoltageRatioInput", "VoltageRatio", "0"},
    {"TemperatureSensor", "Temperature", "22"}, {"HumiditySensor", "Humidity", "45"},
    {"LightSensor", "Illuminance", "250"}, {"PHSensor", "PH", "7"}, {"CurrentInput", "Current", "0"},
    {"DistanceSensor", "Distance", "500"}, {"PressureSensor", "Pressure", "101.3"},
    {"ResistanceInput", "Resistance", "108"}, {"CapacitiveTouch", "TouchValue", "0"},
    {"Accelerometer", "Acceleration", "0,0,-1"}, {"Gyroscope", "AngularRate", "0,0,0"},
    {"Magnetometer", "MagneticField", "0.2,0,-0.4"}, {"Spatial", "Acceleration", "0,0,-1"},
    {"Spatial", "AngularRate", "0,0,0"}, {"Spatial", "MagneticField", "0.2,0,-0.4"},
    {"SoundSensor", "dB", "40"}, {"SoundSensor", "dBA", "35"}, {"SoundSensor", "dBC", "39"},
    {"SoundSensor", "Octaves", "30,30,30,30,30,30,30,30,30,30"},

    {"PHSensor", "MinPH", "0"}, {"PHSensor", "MaxPH", "14"}, {"PHSensor", "PHChangeTrigger", "0"},
    {"PHSensor", "MinPHChangeTrigger", "0"}, {"PHSensor", "MaxPHChangeTrigger", "14"},
    {"PHSensor", "CorrectionTemperature", "25"}, {"PHSensor", "MinCorrectionTemperature", "0"},
    {"PHSensor", "MaxCorrectionTemperature", "100"},
};

// Setters bounded by properties other than Min<P>/Max<P>, or bounded differently while
// another property has some value ("-P": the negated value of P).
struct LimitRow {
    const char* cls;
    const char* property;
    // The name of a property, not a number; looking up its value is left to the caller of
    // limitNames.
    const char* min;
    const char* max;
    const char* whenProperty;  // nullptr: always
    // Compared as exact text with the stored property, so "1" does not match "1.0". It must not be
    // nullptr when whenProperty is set, because a std::string cannot be compared with a null
    // pointer.
    const char* whenValue;
};
// limitNames returns the first row that fits, so a conditional row has to stand before an
// unconditional one for the same class and property.
constexpr LimitRow kLimitAliases[] = {
    {"RCServo", "TargetPosition", "MinPosition", "MaxPosition", nullptr, nullptr},
    {"Stepper", "TargetPosition", "MinPosition", "MaxPosition", nullptr, nullptr},
    // In run mode the sign of the velocity limit is the direction.
    {"Stepper", "VelocityLimit", "-MaxVelocityLimit", "MaxVelocityLimit", "ControlMode", "1"},
};

// The values some devices accept for a setter, beyond its type's range (the vendor's
// documentation of each device).
struct AcceptedRow {
    int channelClass;
    // A negative ID matches every device of the class.
    int deviceID;
    const char* property;
    // Refers to its elements without owning them. They last as long as the static table because
    // the rows are initialised in place; a list copied out of a temporary row would outlive its
    // values.
    std::initializer_list<int> values;
};
// The first row that fits class, device and property decides alone, so a row for one device has to
// stand before a -1 row on the same property. Where no row fits, accepts lets the value through.
const AcceptedRow kAccepted[] = {
    // The 1202/1203 display is 2x20 only.
    {PHIDCHCLASS_LCD, PHIDID_1202_1203, "ScreenSize", {SCREEN_SIZE_2x20}},
    // The 1204 adapter drives every character display size.
    {PHIDCHCLASS_LCD, PHIDID_1204, "ScreenSize",
     {SCREEN_SIZE_NONE, SCREEN_SIZE_1x8, SCREEN_SIZE_2x8, SCREEN_SIZE_1x16, SCREEN_SIZE_2x16, SCREEN_SIZE_4x16,
      SCREEN_SIZE_2x20, SCREEN_SIZE_4x20, SCREEN_SIZE_2x24, SCREEN_SIZE_1x40, SCREEN_SIZE_2x40, SCREEN_SIZE_4x40}},
    // The 1046 has no gains 2 and 4.
    {PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDID_1046, "BridgeGain",
     {BRIDGE_GAIN_1, BRIDGE_GAIN_8, BRIDGE_GAIN_16, BRIDGE_GAIN_32, BRIDGE_GAIN_64, BRIDGE_GAIN_128}},
    {PHIDCHCLASS_DIGITALOUTPUT, -1, "State", {0, 1}},
};

// Classes a VINT hub port can act as (Phidget_setIsHubPortDevice answers 21 for the others).
constexpr int kHubPortModeClasses[] = {PHIDCHCLASS_DIGITALINPUT, PHIDCHCLASS_DIGITALOUTPUT, PHIDCHCLASS_VOLTAGEINPUT,
                                       PHIDCHCLASS_VOLTAGERATIOINPUT};

// What a device of the class cannot do (-1: any subclass / device).
struct UnsupportedRow {
    int channelClass;
    int channelSubclass;
    int deviceID;
    // Either a property name such as "BridgeGain" or an action name such as "drawLine", compared
    // with case.
    const char* what;
};
// One matching row is enough to refuse a feature, so the order of rows does not matter. A feature
// that several devices lack needs a row for each of them, as the two LCD blocks show, unless the
// whole class lacks it, as with the failsafe of voltage outputs.
constexpr UnsupportedRow kUnsupported[] = {
    // A voltage ratio input without a bridge (sensor ports, hub ports) has no bridge settings.
    {PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDCHSUBCLASS_NONE, -1, "BridgeGain"},
    {PHIDCHCLASS_VOLTAGERATIOINPUT, PHIDCHSUBCLASS_NONE, -1, "BridgeEnabled"},
    // The 1048 reads thermocouples only.
    {PHIDCHCLASS_TEMPERATURESENSOR, -1, PHIDID_1048, "RTDType"},
    {PHIDCHCLASS_TEMPERATURESENSOR, -1, PHIDID_1048, "RTDWireSetup"},
    // Devices without a failsafe.
    {PHIDCHCLASS_DIGITALOUTPUT, -1, PHIDID_1010_1013_1018_1019, "enableFailsafe"},
    {PHIDCHCLASS_DIGITALOUTPUT, -1, PHIDID_1010_1013_1018_1019, "resetFailsafe"},
    {PHIDCHCLASS_RCSERVO, -1, PHIDID_1061, "enableFailsafe"},
    {PHIDCHCLASS_RCSERVO, -1, PHIDID_1061, "resetFailsafe"},
    {PHIDCHCLASS_STEPPER, -1, PHIDID_1063, "enableFailsafe"},
    {PHIDCHCLASS_STEPPER, -1, PHIDID_1063, "resetFailsafe"},
    {PHIDCHCLASS_VOLTAGEOUTPUT, -1, -1, "enableFailsafe"},
    {PHIDCHCLASS_VOLTAGEOUTPUT, -1, -1, "resetFailsafe"},
    // A character display draws no graphics.
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "copy"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "drawLine"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "drawPixel"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "drawRect"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "saveFrameBuffer"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "writeBitmap"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "setFontSize"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "FontSize"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1202_1203, "MaxCharacters"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "copy"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "drawLine"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "drawPixel"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "drawRect"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "saveFrameBuffer"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "writeBitmap"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "setFontSize"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "FontSize"},
    {PHIDCHCLASS_LCD, -1, PHIDID_1204, "MaxCharacters"},
};

// The lengths are compared first because std::equal reads as many characters from b as a has, and
// would run past the end of a shorter b.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and a plain char
               // may be negative for non-ASCII text, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Ignores case but wants the whole name: "lcd" and "LCD" give the same class, while "Voltage"
// gives none. An unknown name returns -1.
int classFromName(std::string_view name) {
    for (const auto& c : kClassNames)
        if (sameName(name, c.name)) return c.value;
    return -1;
}

// Returns the name in the spelling the tables use, or an empty string for an unknown number.
// Callers rely on this: an empty name equals no class name in the tables, so their searches find
// nothing.
std::string classNameOf(int channelClass) {
    for (const auto& c : kClassNames)
        if (c.value == channelClass) return c.name;
    return {};
}

std::string channelNameOf(int channelClass) {
    const std::string cls = classNameOf(channelClass);
    std::string name;
    // A blank also goes before the last capital of a run when a small letter follows it, which
    // splits an abbreviation from the next word. In "DCMotor" the C stands between two capitals
    // and stays joined; the M follows C and precedes o, which gives "DC Motor". "GPS" has no small
    // letter and stays whole.
    for (std::size_t i = 0; i < cls.size(); ++i) {
        // A word starts at a capital after a small letter: "VoltageRatioInput", "RCServo".
        if (i > 0 && std::isupper(static_cast<unsigned char>(cls[i])) &&
            (std::islower(static_cast<unsigned char>(cls[i - 1])) ||
             (i + 1 < cls.size() && std::islower(static_cast<unsigned char>(cls[i + 1])) &&
              std::isupper(static_cast<unsigned char>(cls[i - 1])))))
            name += ' ';
        name += cls[i];
    }
    return name;
}

std::string skuOf(int deviceID) {
    for (const auto& s : kSkus)
        if (s.deviceID == deviceID) return s.sku;
    return {};
}

// Copies the address as given, without checking that hubPort or channel suits the device. For a
// class without a row in kDevices the remaining fields keep what ChannelSpec starts them with.
ChannelSpec defaultSpec(int serial, int hubPort, int channel, int channelClass) {
    ChannelSpec channelSpec;
    channelSpec.serialNumber = serial;
    channelSpec.hubPort = hubPort;
    channelSpec.channel = channel;
    channelSpec.channelClass = channelClass;
    for (const auto& d : kDevices) {
        if (d.channelClass != channelClass) continue;
        channelSpec.channelSubclass = d.channelSubclass;
        channelSpec.deviceClass = d.deviceClass;
        channelSpec.deviceClassName = d.deviceClassName;
        channelSpec.deviceName = d.deviceName;
        channelSpec.deviceID = d.deviceID;
        channelSpec.deviceVersion = d.deviceVersion;
        break;
    }
    return channelSpec;
}

// Fills the map in three steps whose order matters: the "*" rows, then the class's own rows over
// them, then data rates worked out from the resulting intervals. For VoltageRatioInput a general
// DataInterval of 250 is replaced by 8 this way; rates computed any earlier would still follow the
// general value. An unknown class gets an empty map.
std::map<std::string, std::string> defaultProperties(int channelClass) {
    std::map<std::string, std::string> props;
    const std::string cls = classNameOf(channelClass);
    if (cls.empty()) return props;
    for (const auto& row : kDefaults)
        if (row.value && std::string_view(row.cls) == "*" && hasGetter(cls, row.property)) props[row.property] = row.value;
    // Class rows are stored without asking hasGetter, so a bound such as MinState of DigitalOutput
    // reaches the map even if no getter reads it, and the names limitNames returns can be looked
    // up there.
    for (const auto& row : kDefaults)
        if (cls == row.cls) {
            // A row with nullptr removes what the first pass may have stored, so the property is
            // absent from the map rather than present with an empty text.
            if (row.value)
                props[row.property] = row.value;
            else
                props.erase(row.property);
        }
    // A data rate is the data interval seen the other way round (Hz against ms).
    if (hasGetter(cls, "DataRate")) {
        // The bounds swap ends, since the longest interval is the lowest rate: an interval of 250
        // with bounds 20 and 60000 gives a DataRate of 4, a MaxDataRate of 50 and a MinDataRate of
        // about 0.0167.
        for (const auto& [rate, interval] : {std::pair{"DataRate", "DataInterval"}, {"MinDataRate", "MaxDataInterval"},
                                              {"MaxDataRate", "MinDataInterval"}}) {
            auto it = props.find(interval);
            // A missing, unreadable or zero interval leaves its rate out of the map, which also
            // avoids a division by zero.
            double ms = 0;
            if (it != props.end() && parseDouble(it->second, ms) && ms > 0) props[rate] = encodeDouble(1000.0 / ms);
        }
    }
    return props;
}

// Checks the form of a value against the getter's declared type and number of items. Whether the
// value lies within its limits or suits the device is a matter for limitNames and accepts. On
// refusal the reason goes to *why, unless why is nullptr; on success *why is left untouched.
bool checkForm(int channelClass, std::string_view property, std::string_view value, std::string* why) {
    const ClassProperty* g = getterOf(classNameOf(channelClass), property);
    if (!g) return true;  // kept as text: the library hands it out as given
    // Always returns false, so a check can be written as "ok || refuse(...)" and the message is
    // built only when the check fails. An empty value is shown as a pair of quotes to keep the
    // sentence readable.
    auto refuse = [&](const std::string& form) {
        if (why) *why = std::string(property) + " takes " + form + ", not " + (value.empty() ? "\"\"" : std::string(value));
        return false;
    };
    const std::string_view type = g->type;
    if (g->count > 0) {
        const auto items = splitList(value);
        double d = 0;
        // Both the number of items and each single item must be right: for three values "0,0,-1"
        // passes, "0,0" fails on the count and "0,x,0" on its second item.
        bool ok = items.size() == static_cast<std::size_t>(g->count);
        for (const auto& item : items) ok = ok && parseDouble(item, d);
        return ok || refuse(std::to_string(g->count) + " numbers separated by commas");
    }
    if (type == "double") {
        double d = 0;
        return parseDouble(value, d) || refuse("a number");
    }
    if (type == "uint32_t" || type == "uint64_t") {
        // Parsed into the wider type in both cases, so the range of uint32_t needs its own test:
        // 4294967295 passes and 4294967296 is refused.
        unsigned long long u = 0;
        if (!parseInteger(value, u) || (type == "uint32_t" && u > 0xffffffffULL))
            return refuse("a whole number of 0 or more");
        return true;
    }
    // Every single value whose type was not handled above ends up here, enumerations as well as
    // signed integers. For an enumeration this checks only that the text is a whole number, not
    // that the number is one of its members.
    long long i = 0;
    if (!parseInteger(value, i)) return refuse("a whole number");
    // Flags are recognised by property name, whatever the class, but only when the getter is
    // declared int; a getter of the same name with another type is not held to 0 and 1.
    if (type == "int" && std::find(std::begin(kFlags), std::end(kFlags), property) != std::end(kFlags) && i != 0 &&
        i != 1)
        return refuse("0 or 1");
    return true;
}

// True also for rows with nullptr, which defaultProperties leaves out of its map, so a search of
// that map could not replace this one. The data rates have no rows of their own: DataRate,
// MinDataRate and MaxDataRate are answered by asking again for DataInterval. That name does not
// end in "DataRate", so the recursion stops after one step.
bool isListed(int channelClass, std::string_view property) {
    const std::string cls = classNameOf(channelClass);
    for (const auto& row : kDefaults) {
        if (property != row.property) continue;
        // Matches rows the same two ways as defaultProperties does, so a change to the meaning of
        // "*" has to be made in both places.
        if (cls == row.cls || (std::string_view(row.cls) == "*" && hasGetter(cls, row.property))) return true;
    }
    // Data rates come with data intervals.
    if (property.ends_with("DataRate") && hasGetter(cls, "DataRate")) return isListed(channelClass, "DataInterval");
    return false;
}

// Wider than isListed: a property is known if the class has a getter for it, if a default row
// mentions it, or if it is in the short list below. A true answer does not mean that the property
// has a value yet.
bool isKnownProperty(int channelClass, std::string_view property) {
    // Kept by events and special getters, not by a plain getter of that name.
    static constexpr ClassProperty kKeptOnly[] = {
        {"RFID", "LastTag", "", 0}, {"RFID", "LastTagProtocol", "", 0},
        {"Magnetometer", "CorrectionParameters", "", 0}, {"Spatial", "CorrectionParameters", "", 0},
    };
    const std::string cls = classNameOf(channelClass);
    if (cls.empty()) return false;
    // isListed is asked besides hasGetter for the sake of bounds that have a default row but may
    // have no getter.
    return hasGetter(cls, property) || isListed(channelClass, property) ||
           std::any_of(std::begin(kKeptOnly), std::end(kKeptOnly),
                       [&](const ClassProperty& k) { return cls == k.cls && property == k.property; });
}

// Returns the names of the two bounding properties and does not check that props holds them.
// Stepper VelocityLimit shows both cases: with ControlMode "0" the answer is MinVelocityLimit and
// MaxVelocityLimit, by default 0 to 250000; with "1" it is -MaxVelocityLimit and MaxVelocityLimit,
// so -250000 to 250000.
LimitNames limitNames(int channelClass, std::string_view property, const std::map<std::string, std::string>& props) {
    const std::string cls = classNameOf(channelClass);
    for (const auto& row : kLimitAliases) {
        if (cls != row.cls || property != row.property) continue;
        // A condition that is not met, or whose property is missing from props, skips only this
        // row; the search goes on and may end at the plain Min and Max names.
        if (row.whenProperty) {
            auto it = props.find(row.whenProperty);
            if (it == props.end() || it->second != row.whenValue) continue;
        }
        return {row.min, row.max};
    }
    return {"Min" + std::string(property), "Max" + std::string(property)};
}

// Tests a value against the closed list of a device and ignores the limits of limitNames. On the
// 1202/1203, ScreenSize takes SCREEN_SIZE_2x20 and nothing else; on a device without a fitting
// row, each value passes.
bool accepts(const ChannelSpec& channelSpec, std::string_view property, long long value) {
    for (const auto& row : kAccepted) {
        if (row.channelClass != channelSpec.channelClass || (row.deviceID >= 0 && row.deviceID != channelSpec.deviceID) ||
            property != row.property)
            continue;
        // The int entries are widened to long long for the comparison, so a large value such as
        // 4294967297 is not cut down to 1 and accepted.
        return std::find(row.values.begin(), row.values.end(), value) != row.values.end();
    }
    return true;
}

// Looks at the class alone, not at a device or a port number.
bool hasHubPortMode(int channelClass) {
    return std::find(std::begin(kHubPortModeClasses), std::end(kHubPortModeClasses), channelClass) !=
           std::end(kHubPortModeClasses);
}

// A row fits if class and name are equal and both subclass and device fit, where a negative number
// in the row fits any. The class has no such wildcard. A name without a fitting row counts as
// supported, even a misspelt one, because names are not checked against the getters here.
bool isUnsupported(const ChannelSpec& channelSpec, std::string_view what) {
    return std::any_of(std::begin(kUnsupported), std::end(kUnsupported), [&](const UnsupportedRow& r) {
        return r.channelClass == channelSpec.channelClass && (r.channelSubclass < 0 || r.channelSubclass == channelSpec.channelSubclass) &&
               (r.deviceID < 0 || r.deviceID == channelSpec.deviceID) && what == r.what;
    });
}

}  // namespace phidsim
