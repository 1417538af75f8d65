// The numbers a gateway message carries on its lines 13 and 14 (what to do, and to which
// quantity), and the number forms of its argument and reply lines.
#pragma once

#include <cstdint>
#include <string>

enum PLUGIN_FUNC : int {
    FUNC_READ = 0,
    FUNC_WRITE = 1,
    FUNC_SET = 2,
    FUNC_GET = 3,
    FUNC_CONNECT = 4,
    FUNC_EVENT = 6,
};

// One enumeration across all functions: the channel class of the message header tells the
// gateway which kind of channel a number is about, so classes share numbers.
enum PLUGIN_FUNC_SELECTOR : int {
    // live values (FUNC_READ)
    SEL_INPUT_STATE = 1,
    SEL_SENSOR_VALUE = 2,
    SEL_SENSOR_RAW_VALUE = 3,
    SEL_OUTPUT_STATE = 4,
    SEL_TAG = 5,
    SEL_POSITION = 6,
    SEL_BRIDGE_VALUE = 7,
    SEL_VOLTAGE = 8,
    SEL_PH = 9,
    SEL_TEMPERATURE = 10,
    SEL_ILLUMINANCE = 11,
    SEL_HUMIDITY = 12,
    SEL_DB = 13,
    SEL_DBA = 14,
    SEL_DBC = 15,
    SEL_ACCELERATION = 17,
    SEL_RESISTANCE = 18,
    SEL_ANGULAR_RATE = 19,
    SEL_MAGNETIC_FIELD = 20,
    SEL_CURRENT = 21,
    SEL_TOUCH_VALUE = 22,
    // writes (FUNC_WRITE)
    SEL_WRITE_OUTPUT_STATE = 23,
    SEL_WRITE_TAG = 24,
    SEL_WRITE_POSITION = 25,
    SEL_WRITE_TEXT = 26,
    SEL_WRITE_VOLTAGE = 27,
    // settings (FUNC_SET)
    SEL_SET_ANTENNA_ENABLED = 29,
    SEL_SET_BACKLIGHT = 31,
    SEL_SET_CONTRAST = 33,
    SEL_SET_CURSOR_ON = 34,
    SEL_SET_CURSOR_BLINK = 35,
    SEL_SET_ENABLED = 36,
    SEL_SET_BRIDGE_GAIN = 37,
    SEL_SET_DATA_RATE = 38,
    SEL_SET_ENGAGED = 39,
    SEL_SET_MAX_POSITION = 40,
    SEL_SET_MIN_POSITION = 41,
    SEL_SET_HUB_PORT_DEVICE = 42,
    SEL_SET_CONTROL_MODE = 43,
    SEL_SET_ACCELERATION = 44,
    SEL_SET_VELOCITY_LIMIT = 45,
    SEL_SET_CURRENT_LIMIT = 46,
    SEL_SET_CORRECTION_TEMPERATURE = 47,
    SEL_SET_BLUETOOTH_NAME = 48,
    SEL_SET_PH_CHANGE_TRIGGER = 49,
    SEL_SET_TEMPERATURE_CHANGE_TRIGGER = 50,
    SEL_SET_ILLUMINANCE_CHANGE_TRIGGER = 51,
    SEL_SET_SENSOR_VALUE_CHANGE_TRIGGER = 55,
    SEL_SET_VOLTAGE_CHANGE_TRIGGER = 56,
    SEL_SET_SCREEN_SIZE = 57,
    SEL_INITIALIZE = 58,
    SEL_SET_HUMIDITY_CHANGE_TRIGGER = 59,
    SEL_SET_SPL_CHANGE_TRIGGER = 60,
    SEL_SET_RESISTANCE_CHANGE_TRIGGER = 61,
    SEL_SET_ACCELERATION_CHANGE_TRIGGER = 62,
    SEL_SET_MAGNETIC_FIELD_CHANGE_TRIGGER = 63,
    SEL_SET_POWER_SUPPLY = 64,
    SEL_SET_CURRENT_CHANGE_TRIGGER = 65,
    SEL_SET_TOUCH_VALUE_CHANGE_TRIGGER = 66,
    SEL_SET_SENSITIVITY = 67,
    // settings and limits (FUNC_GET)
    SEL_GET_ANTENNA_ENABLED = 68,
    SEL_GET_BACKLIGHT = 71,
    SEL_GET_CONTRAST = 73,
    SEL_GET_ROWS = 74,
    SEL_GET_COLUMNS = 75,
    SEL_GET_CURSOR_ON = 76,
    SEL_GET_CURSOR_BLINK = 77,
    SEL_GET_ENABLED = 78,
    SEL_GET_DATA_RATE_MIN = 79,
    SEL_GET_DATA_RATE_MAX = 80,
    SEL_GET_DATA_RATE = 81,
    SEL_GET_BRIDGE_GAIN = 82,
    SEL_GET_BRIDGE_VALUE_MIN = 83,
    SEL_GET_BRIDGE_VALUE_MAX = 84,
    SEL_GET_MIN_VOLTAGE = 85,
    SEL_GET_MAX_VOLTAGE = 86,
    SEL_GET_MIN_POSITION = 87,
    SEL_GET_MAX_POSITION = 88,
    SEL_GET_SERVO_ENGAGED = 89,
    SEL_GET_ACCELERATION = 90,
    SEL_GET_VELOCITY = 91,
    SEL_GET_MIN_ACCELERATION = 92,
    SEL_GET_MAX_ACCELERATION = 93,
    SEL_GET_CONTROL_MODE = 94,
    SEL_GET_TARGET_POSITION = 95,
    SEL_GET_CURRENT_LIMIT = 96,
    SEL_GET_CORRECTION_TEMPERATURE = 97,
    SEL_GET_PORT_MODE = 98,
    SEL_GET_MIN_PH = 99,
    SEL_GET_MAX_PH = 100,
    SEL_GET_PH_CHANGE_TRIGGER = 101,
    SEL_GET_MIN_TEMPERATURE = 102,
    SEL_GET_MAX_TEMPERATURE = 103,
    SEL_GET_TEMPERATURE_CHANGE_TRIGGER = 104,
    SEL_GET_MIN_ILLUMINANCE = 105,
    SEL_GET_MAX_ILLUMINANCE = 106,
    SEL_GET_ILLUMINANCE_CHANGE_TRIGGER = 107,
    SEL_GET_SENSOR_VALUE_CHANGE_TRIGGER = 108,
    SEL_GET_VOLTAGE_CHANGE_TRIGGER = 109,
    SEL_GET_ATTACHED_CHANNELS = 110,
    SEL_GET_MIN_HUMIDITY = 111,
    SEL_GET_MAX_HUMIDITY = 112,
    SEL_GET_HUMIDITY_CHANGE_TRIGGER = 113,
    SEL_GET_MAX_DB = 114,
    SEL_GET_SPL_CHANGE_TRIGGER = 115,
    SEL_GET_MIN_RESISTANCE = 116,
    SEL_GET_MAX_RESISTANCE = 117,
    SEL_GET_RESISTANCE_CHANGE_TRIGGER = 118,
    SEL_GET_ACCELERATION_CHANGE_TRIGGER = 119,
    SEL_GET_MAX_ANGULAR_RATE = 120,  // the maximum takes the lower number of this pair
    SEL_GET_MIN_ANGULAR_RATE = 121,
    SEL_GET_MIN_MAGNETIC_FIELD = 122,
    SEL_GET_MAX_MAGNETIC_FIELD = 123,
    SEL_GET_MAGNETIC_FIELD_CHANGE_TRIGGER = 124,
    SEL_GET_MIN_CURRENT = 125,
    SEL_GET_MAX_CURRENT = 126,
    SEL_GET_POWER_SUPPLY = 127,
    SEL_GET_CURRENT_CHANGE_TRIGGER = 128,
    SEL_GET_MIN_TOUCH_VALUE = 129,
    SEL_GET_MAX_TOUCH_VALUE = 130,
    SEL_GET_TOUCH_VALUE_CHANGE_TRIGGER = 131,
    SEL_GET_IS_TOUCHED = 132,
    SEL_GET_SENSITIVITY = 133,
    // sent by the gateway (FUNC_EVENT)
    SEL_EVENT_ATTACHED = 134,
    SEL_EVENT_DETACHED = 135,
    SEL_EVENT_INPUT_CHANGED = 136,
    SEL_EVENT_SENSOR_CHANGED = 137,
    SEL_EVENT_OUTPUT_CHANGED = 138,
    SEL_EVENT_TAG = 139,
    SEL_EVENT_TAG_LOST = 140,
    SEL_EVENT_MOTOR_POSITION = 141,
    SEL_EVENT_BRIDGE_DATA = 142,
    SEL_EVENT_STEPPER_STOPPED = 143,
};

// The result code a failed gateway exchange reports (no reply, unreadable reply).
inline constexpr int kGatewayExchangeFailed = 4;

// Argument lines: integers in plain decimal, reals in fixed point with six decimals.
std::string gatewayInteger(long long value);
std::string gatewayReal(double value);

// Whole numbers are read from the start of their line: leading blanks and a sign are
// allowed and reading stops at the first character that is not part of the number ("12abc"
// reads 12, so a code line "0 responding" reads 0). False when the line does not start with
// a number, or the number does not fit 64 bits.
bool readGatewayInteger(const std::string& line, long long& value);
// The same for a 32-bit field (a serial number, a class): false beyond its range too.
bool readGatewayInt32(const std::string& line, std::int32_t& value);
// A real is the whole line: blanks, an optional sign, digits with an optional fraction and
// an optional exponent, blanks. Anything else (hexadecimal, "nan", "inf", trailing text) is
// false, and so is a number beyond a double; one too small for a double reads as 0.
bool readGatewayReal(const std::string& line, double& value);
