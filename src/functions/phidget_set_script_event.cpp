// Phidget_SetScriptEvent( device ; event/time ; scriptName { ; index { ; changeAmount { ; threshold } } } ):
// installs a script of the calling file for a device event or a time event, or, with an empty
// script name, removes the file's script events. Installing "onsensorchange" also sets the
// change triggers of the device's sensor channels, so that the library reports small changes.
#include "functions/device_args.h"
#include "functions/functions.h"
#include "functions/tables.h"
#include "host/fm_script.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace orvanta;

using TriggerSetter = void (*)(PhidgetHandlers&, double changeAmount);

template <class W, int (W::*Fn)(double)>
void SetTrigger(PhidgetHandlers& wrapper, double changeAmount) {
    (AsMatched<W>(wrapper).*Fn)(changeAmount);
}

// The event's scale is millivolts per 5 V; the library's trigger is in volts.
void SetVoltageTrigger(PhidgetHandlers& wrapper, double changeAmount) {
    AsMatched<VoltageInput>(wrapper).set_voltage_change_trigger(changeAmount * 5 / 1000);
}

void SetEncoderTrigger(PhidgetHandlers& wrapper, double changeAmount) {
    AsMatched<Encoder>(wrapper).setPositionChangeTrigger(truncateTo<unsigned>(changeAmount));
}

struct SensorTrigger {
    int channelClass;
    TriggerSetter set;  // null: the class has no change trigger to set
};

// In the order they are applied.
constexpr SensorTrigger kSensorTriggers[] = {
    {kClassOf<VoltageInput>, SetVoltageTrigger},
    {kClassOf<TemperatureSensor>, SetTrigger<TemperatureSensor, &TemperatureSensor::set_temperature_change_trigger>},
    {kClassOf<LightSensor>, SetTrigger<LightSensor, &LightSensor::set_illuminance_change_trigger>},
    {kClassOf<PHSensor>, SetTrigger<PHSensor, &PHSensor::set_PH_change_trigger>},
    {kClassOf<VoltageRatioInput>, nullptr},
    {kClassOf<HumiditySensor>, SetTrigger<HumiditySensor, &HumiditySensor::set_humidity_change_trigger>},
    {kClassOf<SoundSensor>, SetTrigger<SoundSensor, &SoundSensor::set_SPL_change_trigger>},
    {kClassOf<CapacitiveTouch>, SetTrigger<CapacitiveTouch, &CapacitiveTouch::set_touch_value_change_trigger>},
    {kClassOf<Encoder>, SetEncoderTrigger},
    {kClassOf<CurrentInput>, SetTrigger<CurrentInput, &CurrentInput::set_current_change_trigger>},
    {kClassOf<Gyroscope>, nullptr},
    {kClassOf<Magnetometer>, SetTrigger<Magnetometer, &Magnetometer::set_magnetic_field_change_trigger>},
    {kClassOf<Accelerometer>, SetTrigger<Accelerometer, &Accelerometer::set_acceleration_change_trigger>},
    {kClassOf<ResistanceInput>, SetTrigger<ResistanceInput, &ResistanceInput::set_resistance_change_trigger>},
    {kClassOf<PressureSensor>, SetTrigger<PressureSensor, &PressureSensor::setPressureChangeTrigger>},
    {kClassOf<FrequencyCounter>, nullptr},
    {kClassOf<Spatial>, nullptr},
};

// Sets the change trigger of the first channel of the class in every registry entry the device
// text and index name. "all" and the empty text name no serial number: they reach every device
// on every hub port. The setters' answers are not looked at.
void setTrigger(const std::string& device, int index, const SensorTrigger& trigger, double changeAmount) {
    if (!trigger.set) return;
    int serial = -1;
    int hubPort = -1;
    if (device != "all" && !device.empty()) {
        const auto colon = device.find(':');
        serial = ReadInt(device.substr(0, colon));
        hubPort = colon == std::string::npos ? 0 : ReadInt(device.substr(colon + 1));
    }
    for (const auto& wrapper : Manager::GetManager()->FindAllowedDevice(serial, hubPort, index, trigger.channelClass))
        trigger.set(*wrapper, changeAmount);
}

// An event/time text made only of digits, points and commas (the empty text too) is a time.
bool IsTime(const std::string& text) {
    return text.find_first_not_of("0123456789.,") == std::string::npos;
}

// The refusal of an event name no channel raises: a misspelt name would otherwise be installed
// and never run.
std::string UnknownEventMessage(const std::string& event) {
    std::string message = "Unknown event \"" + event + "\"; the events are";
    const auto names = orvanta::tables::ScriptEventNames();
    for (std::size_t i = 0; i < names.size(); ++i) message += (i ? ", " : " ") + names[i];
    return message + ", or a number of seconds";
}

bool IsAcceptedEvent(const std::string& event) {
    const auto names = orvanta::tables::ScriptEventNames();
    return std::find(names.begin(), names.end(), event) != names.end();
}

// A device text names a device key: a serial number alone stands for its hub port 0 (and,
// for "onattach" and "ondetach", for the device's serial-only key too: `namedHubPort` says
// which it was). "-1" and "all" stand for any device and the empty text for none; they stay
// as they are.
std::string DeviceKey(std::string device, bool& namedHubPort) {
    namedHubPort = true;
    if (device == "-1" || device == "all" || device.empty() || device.find(':') != std::string::npos) return device;
    namedHubPort = false;
    device += ":0";
    std::fprintf(stderr, "[DEBUG] device = %s\n", device.c_str());
    return device;
}

}  // namespace

fmx::errcode Phidget_SetScriptEvent(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                                    fmx::Data& result) {
    return CalcBoundary(funcId, environment, arguments, result, [](CalcCall& call) {
        if (!call.checkCount(3, 6)) return;
        const double threshold = call.decimalOr(5, 0);
        const double changeAmount = call.decimalOr(4, 0);
        const int index = call.integerOr(3, -1);
        std::string device = AsciiLower(call.text(0));
        const std::string event = AsciiLower(call.text(1));
        const std::string scriptName = call.text(2);
        const std::string fileName = FileMakerScript::GetFileName(call.env());
        const bool isTime = IsTime(event);
        if (!isTime && !IsAcceptedEvent(event)) return call.fail(kErrWrongParameter, UnknownEventMessage(event));
        bool namedHubPort = true;
        device = DeviceKey(device, namedHubPort);

        // Script events belong to the session that registers them, within the file it has open.
        const std::uint64_t session = call.env().SessionID();
        Manager* manager = Manager::GetManager();
        if (scriptName.empty()) {
            if (event.empty() && (device.empty() || device == "all"))
                manager->DeleteAllHandlers(fileName, session);
            else if (event.empty())
                manager->DeleteAllScripteventsHandlersForDevice(device, index, fileName, session);
            else
                manager->DeleteScriptEventHandler(device, event, index, fileName, session);
            return call.succeed("0");
        }

        if (!FileMakerScript::IsScriptNameValidInFile(scriptName, fileName, call.env()))
            return call.fail(kErrInvalidScriptName);
        if (event == "onsensorchange" && changeAmount >= 0) {
            for (const auto& trigger : kSensorTriggers) setTrigger(device, index, trigger, changeAmount);
        }
        const FileMakerScript::CFMScript script(fileName, scriptName, session, call.env().FileID());
        const bool registered =
            isTime ? manager->AddScriptEventHandler(device, call.time(1), script)
                   : manager->AddScriptEventHandler(device, event, script, index, changeAmount, threshold, namedHubPort);
        if (!registered) return call.fail(kErrUnknown, orvanta::kShuttingDownText);
        call.succeed("0");
    });
}

std::vector<int> orvanta::tables::SensorTriggerClasses() {
    std::vector<int> classes;
    for (const auto& t : kSensorTriggers)
        if (t.set) classes.push_back(t.channelClass);
    return classes;
}
