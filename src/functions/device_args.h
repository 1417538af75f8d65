// What Phidget_Read, Phidget_Write, Phidget_Get, Phidget_Set and Phidget_SetScriptEvent share:
// reading the device argument, turning it and a channel number into a channel list from the
// registry, choosing the channel that answers, calling its accessor, and writing numbers into
// result texts.
//
// A selector word names the classes it accepts together with the accessor to call on each, as
// a small table of ClassCall rows:
//
//     constexpr ClassCall<Reader> kEnabled[] = {Reads<&VoltageOutput::get_enabled>(),
//                                               Reads<&VoltageRatioInput::get_bridge_enabled>()};
//     code = Choose(list, Rule::First, kEnabled, EPHIDGET_NOENT, text);
//
// A wrapper is cast to its class only after its channel class matched.
#pragma once

#include "channels/wrappers.h"
#include "functions/calc_boundary.h"
#include "registry/manager.h"

#include <phidget22.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace orvanta {

using ChannelList = Manager::ChannelList;

// ---- Device argument ----

// A device argument: serial number and hub port; serial -1 is the any-device form.
struct DeviceArg {
    std::int32_t serial = -1;
    std::int32_t hubPort = 0;
    bool any() const { return serial == -1; }
};

// Argument `i` read as serial[:hubPort] (an omitted argument is the any-device form). Throws
// when the text holds no readable number.
DeviceArg ReadDevice(const CalcCall& call, std::uint32_t i);

// The active screen remembered for the device's serial number, or `index` in the any-device
// form: several screens of one display adapter are addressed by serial number alone.
int ActiveScreenOr(const DeviceArg& device, int index);

// The channel list for a device and lookup index: every channel with that number in the
// any-device form, otherwise the registry entry serial:hubPort:index. Empty: report 40.
ChannelList LookupChannels(const DeviceArg& device, int lookupIndex);

// ---- Wrapper classes ----

template <class W>
inline constexpr int kClassOf = 0;
template <> inline constexpr int kClassOf<Accelerometer> = PHIDCHCLASS_ACCELEROMETER;
template <> inline constexpr int kClassOf<CurrentInput> = PHIDCHCLASS_CURRENTINPUT;
template <> inline constexpr int kClassOf<DigitalInput> = PHIDCHCLASS_DIGITALINPUT;
template <> inline constexpr int kClassOf<DigitalOutput> = PHIDCHCLASS_DIGITALOUTPUT;
template <> inline constexpr int kClassOf<Encoder> = PHIDCHCLASS_ENCODER;
template <> inline constexpr int kClassOf<FrequencyCounter> = PHIDCHCLASS_FREQUENCYCOUNTER;
template <> inline constexpr int kClassOf<TextLCD> = PHIDCHCLASS_LCD;
template <> inline constexpr int kClassOf<Gyroscope> = PHIDCHCLASS_GYROSCOPE;
template <> inline constexpr int kClassOf<CapacitiveTouch> = PHIDCHCLASS_CAPACITIVETOUCH;
template <> inline constexpr int kClassOf<HumiditySensor> = PHIDCHCLASS_HUMIDITYSENSOR;
template <> inline constexpr int kClassOf<LightSensor> = PHIDCHCLASS_LIGHTSENSOR;
template <> inline constexpr int kClassOf<Magnetometer> = PHIDCHCLASS_MAGNETOMETER;
template <> inline constexpr int kClassOf<PressureSensor> = PHIDCHCLASS_PRESSURESENSOR;
template <> inline constexpr int kClassOf<AdvancedServo> = PHIDCHCLASS_RCSERVO;
template <> inline constexpr int kClassOf<ResistanceInput> = PHIDCHCLASS_RESISTANCEINPUT;
template <> inline constexpr int kClassOf<RFID> = PHIDCHCLASS_RFID;
template <> inline constexpr int kClassOf<SoundSensor> = PHIDCHCLASS_SOUNDSENSOR;
template <> inline constexpr int kClassOf<Spatial> = PHIDCHCLASS_SPATIAL;
template <> inline constexpr int kClassOf<Stepper> = PHIDCHCLASS_STEPPER;
template <> inline constexpr int kClassOf<TemperatureSensor> = PHIDCHCLASS_TEMPERATURESENSOR;
template <> inline constexpr int kClassOf<VoltageInput> = PHIDCHCLASS_VOLTAGEINPUT;
template <> inline constexpr int kClassOf<VoltageOutput> = PHIDCHCLASS_VOLTAGEOUTPUT;
template <> inline constexpr int kClassOf<VoltageRatioInput> = PHIDCHCLASS_VOLTAGERATIOINPUT;
template <> inline constexpr int kClassOf<PHSensor> = PHIDCHCLASS_PHSENSOR;

// The wrapper as class W when its channel class is W's, otherwise null.
template <class W>
W* As(PhidgetHandlers& wrapper) {
    static_assert(kClassOf<W> != 0, "not a wrapper class");
    return wrapper.channelClass() == kClassOf<W> ? dynamic_cast<W*>(&wrapper) : nullptr;
}

// The wrapper as class W, for a caller that already matched its channel class. A wrapper
// whose object does not fit its channel class is a fault of ours: it ends the call (-80).
template <class W>
W& AsMatched(PhidgetHandlers& wrapper) {
    if (W* w = As<W>(wrapper)) return *w;
    throw std::logic_error("channel " + std::to_string(wrapper.channelClass()) + " has no wrapper of its class");
}

// Open, or behind a gateway (whose channels are never opened locally).
inline bool CountsAsOpen(const PhidgetHandlers& wrapper) {
    return wrapper.IsOpen() || wrapper.connectionType != CONNECTION_LOCAL;
}

// Device IDs of a VINT hub port used directly in one of its port modes.
inline bool IsPortModeDevice(int deviceID) {
    return deviceID >= PHIDID_DIGITALINPUT_PORT && deviceID <= PHIDID_VOLTAGERATIOINPUT_PORT;
}

// ---- Choosing the channel that answers ----

enum class Rule {
    First,      // the first wrapper of an accepted class answers
    Last,       // every wrapper of an accepted class is asked; the last answer counts
    OpenFirst,  // as First, passing over wrappers that are neither open nor behind a gateway
};

// One accepted class and what to call on a wrapper of it. `Fn` is a function pointer type
// whose first parameter is PhidgetHandlers&; class 0 marks an unused row.
template <class Fn>
struct ClassCall {
    int channelClass = 0;
    Fn call = nullptr;
};

// Applies `rule` to `list` with the accepted classes of `calls`; returns the chosen call's
// code, or `noChannel` when no wrapper of an accepted class is in the list.
template <class Fn, class... Args>
int Choose(const ChannelList& list, Rule rule, std::span<const ClassCall<Fn>> calls, int noChannel, Args&&... args) {
    int code = noChannel;
    for (const auto& wrapper : list) {
        if (rule == Rule::OpenFirst && !CountsAsOpen(*wrapper)) continue;
        for (const auto& c : calls) {
            if (c.channelClass == 0 || c.channelClass != wrapper->channelClass()) continue;
            code = c.call(*wrapper, args...);
            if (rule != Rule::Last) return code;
            break;
        }
    }
    return code;
}
template <class Fn, std::size_t N, class... Args>
int Choose(const ChannelList& list, Rule rule, const ClassCall<Fn> (&calls)[N], int noChannel, Args&&... args) {
    return Choose(list, rule, std::span<const ClassCall<Fn>>(calls), noChannel, std::forward<Args>(args)...);
}

// ---- Result texts ----

std::string IntegerText(long long value);
// Fixed-point with six decimals, in every locale: 21.5 gives 21.500000.
std::string DecimalText(double value);
// Trailing zeros after a point removed, and the point when nothing follows it: 21.500000
// gives 21.5, 3.000000 gives 3. A text without a point is returned as it is.
std::string Trimmed(std::string text);
// Rounded to the nearest integer, halves away from zero.
inline double RoundedHalfAway(double value) { return std::round(value); }

// The device library's "unexpected" code, reported by Phidget_Read and Phidget_Write as a
// wrong parameter.
inline int MapUnexpected(int code) { return code == EPHIDGET_UNEXPECTED ? kErrWrongParameter : code; }

// Every comma turned into a point, so a decimal comma reads as a decimal point.
std::string CommasToPoints(std::string text);

// ASCII letters lowercased byte by byte; every other byte is kept.
std::string AsciiLower(std::string text);

// ---- Readers: an accessor whose value becomes a result text ----

using Reader = int (*)(PhidgetHandlers&, std::string&);

namespace detail {
template <class>
struct GetterOf;
template <class W, class T>
struct GetterOf<int (W::*)(T*)> {
    using Wrapper = W;
    using Value = T;
};

// The value a getter left, as the type a reader formats: an enumeration is taken through its
// underlying integer, since the library or a gateway may leave a code the enumeration does not
// name, and reading that as the enumeration is undefined.
template <class T>
struct Delivered {
    using type = T;
};
template <class T>
    requires std::is_enum_v<T>
struct Delivered<T> {
    using type = std::underlying_type_t<T>;
};
template <class T>
typename Delivered<T>::type DeliveredValue(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        typename Delivered<T>::type raw;
        std::memcpy(&raw, &value, sizeof raw);
        return raw;
    } else {
        return value;
    }
}

template <class T>
std::string DefaultText(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return DecimalText(value);
    else
        return IntegerText(static_cast<long long>(value));
}

template <auto Getter, auto Format>
int ReadWith(PhidgetHandlers& wrapper, std::string& text) {
    using G = GetterOf<decltype(Getter)>;
    auto& w = AsMatched<typename G::Wrapper>(wrapper);
    typename G::Value value{};
    const int code = (w.*Getter)(&value);
    if (code == EPHIDGET_OK) text = Format(DeliveredValue(value));
    return code;
}
}  // namespace detail

// A reader row for the getter `Getter` of its wrapper class; its value is written with
// `Format` (by default integers in decimal, reals with six decimals); an enumeration reaches
// `Format` as its underlying integer.
template <auto Getter, auto Format = &detail::DefaultText<
                           typename detail::Delivered<typename detail::GetterOf<decltype(Getter)>::Value>::type>>
constexpr ClassCall<Reader> Reads() {
    using W = typename detail::GetterOf<decltype(Getter)>::Wrapper;
    return {kClassOf<W>, &detail::ReadWith<Getter, Format>};
}

}  // namespace orvanta
