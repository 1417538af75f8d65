#include "call_table.h"

#include <array>

namespace gateway {
namespace {

using S = Shape;
constexpr int READ = 0, WRITE = 1, SET = 2, GET = 3;

// Each row: what the plug-in's accessor of that channel class calls on a local channel.
// Scales turn library units into the protocol's (the sensor scale of a voltage input reads
// 1000 at 5 V; bridge values are in mV/V; the display counts 0..255).
const Call kCalls[] = {
    // live values
    {kDigitalInput, READ, 1, "PhidgetDigitalInput_getState", S::GetInt},
    {kVoltageInput, READ, 2, "PhidgetVoltageInput_getVoltage", S::GetDouble, 200.0},
    {kVoltageInput, READ, 3, "PhidgetVoltageInput_getVoltage", S::GetDouble, 1000.0},
    {kDigitalOutput, READ, 4, "PhidgetDigitalOutput_getState", S::GetInt},
    {kRFID, READ, 5, "PhidgetRFID_getLastTag", S::ReadTag},
    {kRCServo, READ, 6, "PhidgetRCServo_getPosition", S::GetDouble},
    {kEncoder, READ, 6, "PhidgetEncoder_getPosition", S::GetInt64},
    {kStepper, READ, 6, "PhidgetStepper_getPosition", S::GetDouble},
    {kVoltageRatioInput, READ, 7, "PhidgetVoltageRatioInput_getVoltageRatio", S::GetDouble, 1000.0},
    {kVoltageOutput, READ, 8, "PhidgetVoltageOutput_getVoltage", S::GetDouble},
    {kVoltageRatioInput, READ, 8, "PhidgetVoltageRatioInput_getVoltageRatio", S::GetDouble},
    {kPHSensor, READ, 9, "PhidgetPHSensor_getPH", S::GetDouble},
    {kTemperatureSensor, READ, 10, "PhidgetTemperatureSensor_getTemperature", S::GetDouble},
    {kLightSensor, READ, 11, "PhidgetLightSensor_getIlluminance", S::GetDouble},
    {kHumiditySensor, READ, 12, "PhidgetHumiditySensor_getHumidity", S::GetDouble},
    {kSoundSensor, READ, 13, "PhidgetSoundSensor_getdB", S::GetDouble},
    {kSoundSensor, READ, 14, "PhidgetSoundSensor_getdBA", S::GetDouble},
    {kSoundSensor, READ, 15, "PhidgetSoundSensor_getdBC", S::GetDouble},
    {kAccelerometer, READ, 17, "PhidgetAccelerometer_getAcceleration", S::GetAxes},
    {kResistanceInput, READ, 18, "PhidgetResistanceInput_getResistance", S::GetDouble},
    {kGyroscope, READ, 19, "PhidgetGyroscope_getAngularRate", S::GetAxes},
    {kMagnetometer, READ, 20, "PhidgetMagnetometer_getMagneticField", S::GetAxes},
    {kCurrentInput, READ, 21, "PhidgetCurrentInput_getCurrent", S::GetDouble},
    {kCapacitiveTouch, READ, 22, "PhidgetCapacitiveTouch_getTouchValue", S::GetDouble},
    // writes
    {kDigitalOutput, WRITE, 23, "PhidgetDigitalOutput_setState", S::SetInt, 1.0, nullptr, 138},
    {kRFID, WRITE, 24, "PhidgetRFID_write", S::WriteTag},
    {kRCServo, WRITE, 25, "PhidgetRCServo_setTargetPosition", S::SetDouble},
    {kStepper, WRITE, 25, "PhidgetStepper_setTargetPosition", S::SetDouble},
    {kEncoder, WRITE, 25, "PhidgetEncoder_setPosition", S::SetInt64},
    {kLCD, WRITE, 26, "PhidgetLCD_writeText", S::WriteText, 1.0, "PhidgetLCD_flush"},
    {kVoltageOutput, WRITE, 27, "PhidgetVoltageOutput_setVoltage", S::SetDouble},
    // settings
    {kRFID, SET, 29, "PhidgetRFID_setAntennaEnabled", S::SetInt},
    {kLCD, SET, 31, "PhidgetLCD_setBacklight", S::SetDouble, 1.0 / 255.0},
    {kLCD, SET, 33, "PhidgetLCD_setContrast", S::SetDouble, 1.0 / 255.0},
    {kLCD, SET, 34, "PhidgetLCD_setCursorOn", S::SetInt},
    {kLCD, SET, 35, "PhidgetLCD_setCursorBlink", S::SetInt},
    {kEncoder, SET, 36, "PhidgetEncoder_setEnabled", S::SetInt},
    {kVoltageOutput, SET, 36, "PhidgetVoltageOutput_setEnabled", S::SetInt},
    {kVoltageRatioInput, SET, 36, "PhidgetVoltageRatioInput_setBridgeEnabled", S::SetInt},
    {kVoltageRatioInput, SET, 37, "PhidgetVoltageRatioInput_setBridgeGain", S::SetInt},
    {kVoltageRatioInput, SET, 38, "PhidgetVoltageRatioInput_setDataInterval", S::SetUInt},
    {kRCServo, SET, 39, "PhidgetRCServo_setEngaged", S::SetInt},
    {kStepper, SET, 39, "PhidgetStepper_setEngaged", S::SetInt},
    {kRCServo, SET, 40, "PhidgetRCServo_setMaxPosition", S::SetDouble},
    {kRCServo, SET, 41, "PhidgetRCServo_setMinPosition", S::SetDouble},
    {kDigitalInput, SET, 42, "Phidget_setIsHubPortDevice", S::SetInt},
    {kDigitalOutput, SET, 42, "Phidget_setIsHubPortDevice", S::SetInt},
    {kVoltageInput, SET, 42, "Phidget_setIsHubPortDevice", S::SetInt},
    {kVoltageOutput, SET, 42, "Phidget_setIsHubPortDevice", S::SetInt},
    {kVoltageRatioInput, SET, 42, "Phidget_setIsHubPortDevice", S::SetInt},
    {kStepper, SET, 43, "PhidgetStepper_setControlMode", S::SetInt},
    {kStepper, SET, 44, "PhidgetStepper_setAcceleration", S::SetDouble},
    {kStepper, SET, 45, "PhidgetStepper_setVelocityLimit", S::SetDouble},
    {kStepper, SET, 46, "PhidgetStepper_setCurrentLimit", S::SetDouble},
    {kPHSensor, SET, 47, "PhidgetPHSensor_setCorrectionTemperature", S::SetDouble},
    {kPHSensor, SET, 49, "PhidgetPHSensor_setPHChangeTrigger", S::SetDouble},
    {kTemperatureSensor, SET, 50, "PhidgetTemperatureSensor_setTemperatureChangeTrigger", S::SetDouble},
    {kLightSensor, SET, 51, "PhidgetLightSensor_setIlluminanceChangeTrigger", S::SetDouble},
    {kVoltageInput, SET, 55, "PhidgetVoltageInput_setVoltageChangeTrigger", S::SetDouble},
    {kVoltageInput, SET, 56, "PhidgetVoltageInput_setVoltageChangeTrigger", S::SetDouble},
    {kLCD, SET, 57, "PhidgetLCD_setScreenSize", S::SetInt},
    {kLCD, SET, 58, "PhidgetLCD_setScreenSize", S::SetInt, 1.0, "PhidgetLCD_initialize"},
    {kHumiditySensor, SET, 59, "PhidgetHumiditySensor_setHumidityChangeTrigger", S::SetDouble},
    {kSoundSensor, SET, 60, "PhidgetSoundSensor_setSPLChangeTrigger", S::SetDouble},
    {kResistanceInput, SET, 61, "PhidgetResistanceInput_setResistanceChangeTrigger", S::SetDouble},
    {kAccelerometer, SET, 62, "PhidgetAccelerometer_setAccelerationChangeTrigger", S::SetDouble},
    {kMagnetometer, SET, 63, "PhidgetMagnetometer_setMagneticFieldChangeTrigger", S::SetDouble},
    {kCurrentInput, READ, 64, "PhidgetCurrentInput_setPowerSupply", S::SetInt},
    {kCurrentInput, SET, 65, "PhidgetCurrentInput_setCurrentChangeTrigger", S::SetDouble},
    {kCapacitiveTouch, SET, 66, "PhidgetCapacitiveTouch_setTouchValueChangeTrigger", S::SetDouble},
    {kCapacitiveTouch, GET, 67, "PhidgetCapacitiveTouch_setSensitivity", S::SetDouble},
    // settings and limits
    {kRFID, GET, 68, "PhidgetRFID_getAntennaEnabled", S::GetInt},
    {kLCD, GET, 71, "PhidgetLCD_getBacklight", S::GetDouble, 255.0},
    {kLCD, GET, 73, "PhidgetLCD_getContrast", S::GetDouble, 255.0},
    {kLCD, GET, 74, "PhidgetLCD_getHeight", S::GetInt},
    {kLCD, GET, 75, "PhidgetLCD_getWidth", S::GetInt},
    {kLCD, GET, 76, "PhidgetLCD_getCursorOn", S::GetInt},
    {kLCD, GET, 77, "PhidgetLCD_getCursorBlink", S::GetInt},
    {kEncoder, READ, 78, "PhidgetEncoder_getEnabled", S::GetInt},
    {kStepper, GET, 78, "PhidgetStepper_getEngaged", S::GetInt},
    {kVoltageRatioInput, GET, 78, "PhidgetVoltageRatioInput_getBridgeEnabled", S::GetInt},
    {kVoltageOutput, GET, 78, "PhidgetVoltageOutput_getEnabled", S::GetInt},
    {kVoltageRatioInput, GET, 79, "PhidgetVoltageRatioInput_getMinDataInterval", S::GetUInt},
    {kVoltageRatioInput, GET, 80, "PhidgetVoltageRatioInput_getMaxDataInterval", S::GetUInt},
    {kVoltageRatioInput, GET, 81, "PhidgetVoltageRatioInput_getDataInterval", S::GetUInt},
    {kVoltageRatioInput, GET, 82, "PhidgetVoltageRatioInput_getBridgeGain", S::GetInt},
    {kVoltageRatioInput, GET, 83, "PhidgetVoltageRatioInput_getMinVoltageRatio", S::GetDouble},
    {kVoltageRatioInput, GET, 84, "PhidgetVoltageRatioInput_getMaxVoltageRatio", S::GetDouble},
    {kVoltageInput, GET, 85, "PhidgetVoltageInput_getMinVoltage", S::GetDouble},
    {kVoltageOutput, GET, 85, "PhidgetVoltageOutput_getMinVoltage", S::GetDouble},
    {kVoltageInput, GET, 86, "PhidgetVoltageInput_getMaxVoltage", S::GetDouble},
    {kVoltageOutput, GET, 86, "PhidgetVoltageOutput_getMaxVoltage", S::GetDouble},
    {kRCServo, GET, 87, "PhidgetRCServo_getMinPosition", S::GetDouble},
    {kRCServo, GET, 88, "PhidgetRCServo_getMaxPosition", S::GetDouble},
    {kRCServo, GET, 89, "PhidgetRCServo_getEngaged", S::GetInt},
    {kRCServo, GET, 90, "PhidgetRCServo_getAcceleration", S::GetDouble},
    {kStepper, GET, 90, "PhidgetStepper_getAcceleration", S::GetDouble},
    {kRCServo, GET, 91, "PhidgetRCServo_getVelocity", S::GetDouble},
    {kStepper, GET, 91, "PhidgetStepper_getVelocityLimit", S::GetDouble},
    {kAccelerometer, GET, 92, "PhidgetAccelerometer_getMinAcceleration", S::GetAxes},
    {kStepper, GET, 92, "PhidgetStepper_getMinAcceleration", S::GetDouble},
    {kAccelerometer, GET, 93, "PhidgetAccelerometer_getMaxAcceleration", S::GetAxes},
    {kStepper, GET, 93, "PhidgetStepper_getMaxAcceleration", S::GetDouble},
    {kStepper, GET, 94, "PhidgetStepper_getControlMode", S::GetInt},
    {kStepper, GET, 95, "PhidgetStepper_getTargetPosition", S::GetDouble},
    {kStepper, GET, 96, "PhidgetStepper_getCurrentLimit", S::GetDouble},
    {kPHSensor, GET, 97, "PhidgetPHSensor_getCorrectionTemperature", S::GetDouble},
    {kPHSensor, GET, 99, "PhidgetPHSensor_getMinPH", S::GetDouble},
    {kPHSensor, GET, 100, "PhidgetPHSensor_getMaxPH", S::GetDouble},
    {kPHSensor, GET, 101, "PhidgetPHSensor_getPHChangeTrigger", S::GetDouble},
    {kTemperatureSensor, GET, 102, "PhidgetTemperatureSensor_getMinTemperature", S::GetDouble},
    {kTemperatureSensor, GET, 103, "PhidgetTemperatureSensor_getMaxTemperature", S::GetDouble},
    {kTemperatureSensor, GET, 104, "PhidgetTemperatureSensor_getTemperatureChangeTrigger", S::GetDouble},
    {kLightSensor, GET, 105, "PhidgetLightSensor_getMinIlluminance", S::GetDouble},
    {kLightSensor, GET, 106, "PhidgetLightSensor_getMaxIlluminance", S::GetDouble},
    {kLightSensor, GET, 107, "PhidgetLightSensor_getIlluminanceChangeTrigger", S::GetDouble},
    {kVoltageInput, READ, 108, "PhidgetVoltageInput_getVoltageChangeTrigger", S::GetDouble},
    {kVoltageInput, READ, 109, "PhidgetVoltageInput_getVoltageChangeTrigger", S::GetDouble},
    {kNoChannel, GET, 110, nullptr, S::AttachedList},
    {kHumiditySensor, GET, 111, "PhidgetHumiditySensor_getMinHumidity", S::GetDouble},
    {kHumiditySensor, GET, 112, "PhidgetHumiditySensor_getMaxHumidity", S::GetDouble},
    {kHumiditySensor, GET, 113, "PhidgetHumiditySensor_getHumidityChangeTrigger", S::GetDouble},
    {kSoundSensor, GET, 114, "PhidgetSoundSensor_getMaxdB", S::GetDouble},
    {kSoundSensor, GET, 115, "PhidgetSoundSensor_getSPLChangeTrigger", S::GetDouble},
    {kResistanceInput, GET, 116, "PhidgetResistanceInput_getMinResistance", S::GetDouble},
    {kResistanceInput, GET, 117, "PhidgetResistanceInput_getMaxResistance", S::GetDouble},
    {kResistanceInput, GET, 118, "PhidgetResistanceInput_getResistanceChangeTrigger", S::GetDouble},
    {kAccelerometer, GET, 119, "PhidgetAccelerometer_getAccelerationChangeTrigger", S::GetDouble},
    {kGyroscope, GET, 120, "PhidgetGyroscope_getMaxAngularRate", S::GetAxes},
    {kGyroscope, GET, 121, "PhidgetGyroscope_getMinAngularRate", S::GetAxes},
    {kMagnetometer, GET, 122, "PhidgetMagnetometer_getMinMagneticField", S::GetAxes},
    {kMagnetometer, GET, 123, "PhidgetMagnetometer_getMaxMagneticField", S::GetAxes},
    {kMagnetometer, GET, 124, "PhidgetMagnetometer_getMagneticFieldChangeTrigger", S::GetDouble},
    {kCurrentInput, GET, 125, "PhidgetCurrentInput_getMinCurrent", S::GetDouble},
    {kCurrentInput, GET, 126, "PhidgetCurrentInput_getMaxCurrent", S::GetDouble},
    {kCurrentInput, READ, 127, "PhidgetCurrentInput_getPowerSupply", S::GetInt},
    {kCurrentInput, GET, 128, "PhidgetCurrentInput_getCurrentChangeTrigger", S::GetDouble},
    {kCapacitiveTouch, GET, 129, "PhidgetCapacitiveTouch_getMinTouchValue", S::GetDouble},
    {kCapacitiveTouch, GET, 130, "PhidgetCapacitiveTouch_getMaxTouchValue", S::GetDouble},
    {kCapacitiveTouch, GET, 131, "PhidgetCapacitiveTouch_getTouchValueChangeTrigger", S::GetDouble},
    {kCapacitiveTouch, GET, 132, "PhidgetCapacitiveTouch_getIsTouched", S::GetInt},
    {kCapacitiveTouch, GET, 133, "PhidgetCapacitiveTouch_getSensitivity", S::GetDouble},
};

struct ClassName {
    int channelClass;
    const char* name;
};

const ClassName kClassNames[] = {
    {kAccelerometer, "Accelerometer"},     {kCurrentInput, "CurrentInput"},
    {kDigitalInput, "DigitalInput"},       {kDigitalOutput, "DigitalOutput"},
    {kEncoder, "Encoder"},                 {kLCD, "LCD"},
    {kGyroscope, "Gyroscope"},             {kCapacitiveTouch, "CapacitiveTouch"},
    {kHumiditySensor, "HumiditySensor"},   {kLightSensor, "LightSensor"},
    {kMagnetometer, "Magnetometer"},       {kRCServo, "RCServo"},
    {kResistanceInput, "ResistanceInput"}, {kRFID, "RFID"},
    {kSoundSensor, "SoundSensor"},         {kStepper, "Stepper"},
    {kTemperatureSensor, "TemperatureSensor"}, {kVoltageInput, "VoltageInput"},
    {kVoltageOutput, "VoltageOutput"},     {kVoltageRatioInput, "VoltageRatioInput"},
    {kPHSensor, "PHSensor"},
};

}  // namespace

std::span<const Call> callTable() { return kCalls; }

const Call* findCall(int channelClass, int func, int selector) {
    for (const Call& c : kCalls)
        if (c.channelClass == channelClass && c.func == func && c.selector == selector) return &c;
    return nullptr;
}

std::size_t argumentCount(Shape shape) {
    switch (shape) {
    case Shape::SetInt:
    case Shape::SetUInt:
    case Shape::SetInt64:
    case Shape::SetDouble:
        return 1;
    case Shape::WriteText:
    case Shape::WriteTag:
        return 3;
    default:
        return 0;
    }
}

const char* libraryClassName(int channelClass) {
    for (const auto& c : kClassNames)
        if (c.channelClass == channelClass) return c.name;
    return nullptr;
}

}  // namespace gateway
