// The channel-class functions of the interface table, generated from phidget22_api.def:
// create/delete, property getters and setters, array getters, actions and handler
// registration, all going to one property store per simulated channel.
#include "class_table.h"
#include "simulator.h"
#include "value_codec.h"

#include <phidget22.h>

#include <type_traits>

namespace phidsim {
namespace {

// The values each enumeration accepts; a setter given another value answers 21.
template <class T>
struct EnumRange {
    static constexpr bool bounded = false;
};
#define ENUM_RANGE(T, LO, HI)                  \
    template <>                                \
    struct EnumRange<T> {                      \
        static constexpr bool bounded = true;  \
        static constexpr long long lo = LO;    \
        static constexpr long long hi = HI;    \
    };
ENUM_RANGE(PhidgetLCD_ScreenSize, SCREEN_SIZE_NONE, SCREEN_SIZE_64x128)
ENUM_RANGE(PhidgetStepper_ControlMode, CONTROL_MODE_STEP, CONTROL_MODE_RUN)
ENUM_RANGE(PhidgetVoltageRatioInput_BridgeGain, BRIDGE_GAIN_1, BRIDGE_GAIN_128)
ENUM_RANGE(PhidgetTemperatureSensor_RTDType, RTD_TYPE_PT100_3850, RTD_TYPE_PT1000_3920)
ENUM_RANGE(Phidget_RTDWireSetup, RTD_WIRE_SETUP_2WIRE, RTD_WIRE_SETUP_4WIRE)
ENUM_RANGE(PhidgetTemperatureSensor_ThermocoupleType, THERMOCOUPLE_TYPE_J, THERMOCOUPLE_TYPE_T)
ENUM_RANGE(Phidget_EncoderIOMode, ENCODER_IO_MODE_PUSH_PULL, ENCODER_IO_MODE_OPEN_COLLECTOR_10K)
ENUM_RANGE(PhidgetSoundSensor_SPLRange, SPL_RANGE_102dB, SPL_RANGE_82dB)
ENUM_RANGE(Phidget_PowerSupply, POWER_SUPPLY_OFF, POWER_SUPPLY_5V)
ENUM_RANGE(PhidgetFrequencyCounter_FilterType, FILTER_TYPE_ZERO_CROSSING, FILTER_TYPE_LOGIC_LEVEL)
ENUM_RANGE(Phidget_InputMode, INPUT_MODE_NPN, INPUT_MODE_PULLUP)
#undef ENUM_RANGE

Simulator& sim() { return Simulator::instance(); }

PhidgetReturnCode create(void** out, const char* cls, const char* function) {
    return sim().createHandle(out, classFromName(cls), function);
}

template <class T>
PhidgetReturnCode getValue(const void* h, int cls, const char* function, const char* property, T* out,
                           bool listedOnly = false) {
    if (!out) return Simulator::noteResult(EPHIDGET_INVALIDARG);
    std::string text;
    if (PhidgetReturnCode rc = sim().getProperty(h, cls, function, property, text, listedOnly)) return rc;
    if constexpr (std::is_enum_v<T>) {
        // A value outside the enumeration (set through the control interface) is no value
        // the library could report.
        static_assert(EnumRange<T>::bounded, "every enumeration property needs its range");
        long long v = 0;
        if (!parseInteger(text, v) || v < EnumRange<T>::lo || v > EnumRange<T>::hi)
            return Simulator::noteResult(EPHIDGET_UNEXPECTED);
        storeEnum(out, v);
    } else {
        T value{};
        if (!decodeValue(text, value)) return Simulator::noteResult(EPHIDGET_UNEXPECTED);
        *out = value;
    }
    return EPHIDGET_OK;
}

template <class T, std::size_t N>
PhidgetReturnCode getArray(const void* h, int cls, const char* function, const char* property, T (*out)[N],
                           bool listedOnly = false) {
    if (!out) return Simulator::noteResult(EPHIDGET_INVALIDARG);
    std::string text;
    if (PhidgetReturnCode rc = sim().getProperty(h, cls, function, property, text, listedOnly)) return rc;
    const auto items = splitList(text);
    if (items.size() != N) return Simulator::noteResult(EPHIDGET_UNEXPECTED);
    T values[N];
    for (std::size_t i = 0; i < N; ++i)
        if (!decodeValue(items[i], values[i])) return Simulator::noteResult(EPHIDGET_UNEXPECTED);
    for (std::size_t i = 0; i < N; ++i) (*out)[i] = values[i];
    return EPHIDGET_OK;
}

template <class T>
PhidgetReturnCode setValue(const void* h, int cls, const char* function, const char* property, T value,
                           bool listedOnly = false) {
    bool valid = true;
    if constexpr (std::is_enum_v<T>) {
        static_assert(EnumRange<T>::bounded, "every enumeration property needs its range");
        const long long v = rawEnum(value);
        valid = v >= EnumRange<T>::lo && v <= EnumRange<T>::hi;
    }
    std::optional<double> numeric;
    if constexpr (std::is_arithmetic_v<T>) numeric = static_cast<double>(value);
    if constexpr (std::is_enum_v<T>) numeric = static_cast<double>(rawEnum(value));  // for the device's accepted values
    return sim().setProperty(h, cls, function, property, callArgOf(value), encodeValue(value), numeric, valid,
                             listedOnly);
}

template <class T>
void setValueAsync(const void* h, int cls, const char* function, const char* property, T value,
                   Phidget_AsyncCallback fn, void* ctx) {
    sim().setPropertyAsync(h, cls, function, property, callArgOf(value), encodeValue(value),
                           static_cast<double>(value), fn, ctx);
}

// The arguments of an action as recorded, and those that are numbers as numbers.
struct ActionArgs {
    std::vector<std::string> text;
    std::vector<double> numbers;
};
template <class... A>
ActionArgs actionArgs(A... a) {
    ActionArgs out;
    auto add = [&](auto v) {
        using V = decltype(v);
        if constexpr (std::is_arithmetic_v<V>) {
            out.text.push_back(callArgOf(v));
            out.numbers.push_back(static_cast<double>(v));
        } else if constexpr (std::is_same_v<V, const char*>) {
            out.text.push_back(callArg(v));
        } else {
            out.text.push_back(v ? "<data>" : "NULL");
        }
    };
    (add(a), ...);
    return out;
}

}  // namespace
}  // namespace phidsim

using phidsim::classFromName;

#define PHID_CLASS(C)                                                                       \
    PhidgetReturnCode Phidget##C##_create(Phidget##C##Handle* ch) {                         \
        void* h = nullptr;                                                                  \
        PhidgetReturnCode rc = phidsim::create(ch ? &h : nullptr, #C, "Phidget" #C "_create"); \
        if (rc == EPHIDGET_OK) *ch = static_cast<Phidget##C##Handle>(h);                    \
        return rc;                                                                          \
    }                                                                                       \
    PhidgetReturnCode Phidget##C##_delete(Phidget##C##Handle* ch) {                         \
        if (!ch) return EPHIDGET_OK;                                                        \
        static const int cls = classFromName(#C);                                           \
        PhidgetReturnCode rc = phidsim::sim().deleteHandle(*ch, "Phidget" #C "_delete", cls); \
        if (rc == EPHIDGET_OK) *ch = nullptr;                                               \
        return rc;                                                                          \
    }
#define PHID_GET(C, P, T)                                                                \
    PhidgetReturnCode Phidget##C##_get##P(Phidget##C##Handle ch, T* value) {             \
        static const int cls = classFromName(#C);                                        \
        return phidsim::getValue(ch, cls, "Phidget" #C "_get" #P, #P, value);            \
    }
#define PHID_SET(C, P, T)                                                                \
    PhidgetReturnCode Phidget##C##_set##P(Phidget##C##Handle ch, T value) {              \
        static const int cls = classFromName(#C);                                        \
        return phidsim::setValue(ch, cls, "Phidget" #C "_set" #P, #P, value);            \
    }
#define PHID_GETARR(C, P, T, N)                                                          \
    PhidgetReturnCode Phidget##C##_get##P(Phidget##C##Handle ch, T (*value)[N]) {        \
        static const int cls = classFromName(#C);                                        \
        return phidsim::getArray(ch, cls, "Phidget" #C "_get" #P, #P, value);            \
    }
#define PHID_ACTION(C, V)                                                                \
    PhidgetReturnCode Phidget##C##_##V(Phidget##C##Handle ch) {                          \
        static const int cls = classFromName(#C);                                        \
        return phidsim::sim().action(ch, cls, "Phidget" #C "_" #V, #V);                  \
    }
#define PHID_HANDLER(C, E)                                                               \
    PhidgetReturnCode Phidget##C##_setOn##E##Handler(Phidget##C##Handle ch,              \
                                                     Phidget##C##_On##E##Callback fptr, void* ctx) { \
        static const int cls = classFromName(#C);                                        \
        return phidsim::sim().setHandler(ch, cls, "Phidget" #C "_setOn" #E "Handler", #E,  \
                                         reinterpret_cast<phidsim::AnyFn>(fptr), ctx);   \
    }
#include "phidget22_api.def"

// The functions only the simulator declares: the same getters, setters and actions, with
// properties the default device lacks answering 20.
#define PHIDX_UNPAREN(...) __VA_ARGS__
#define PHID_GET(C, P, T)                                                                \
    PhidgetReturnCode Phidget##C##_get##P(Phidget##C##Handle ch, T* value) {             \
        static const int cls = classFromName(#C);                                        \
        return phidsim::getValue(ch, cls, "Phidget" #C "_get" #P, #P, value, true);      \
    }
#define PHID_SET(C, P, T)                                                                \
    PhidgetReturnCode Phidget##C##_set##P(Phidget##C##Handle ch, T value) {              \
        static const int cls = classFromName(#C);                                        \
        return phidsim::setValue(ch, cls, "Phidget" #C "_set" #P, #P, value, true);      \
    }
#define PHID_GETARR(C, P, T, N)                                                          \
    PhidgetReturnCode Phidget##C##_get##P(Phidget##C##Handle ch, T (*value)[N]) {        \
        static const int cls = classFromName(#C);                                        \
        return phidsim::getArray(ch, cls, "Phidget" #C "_get" #P, #P, value, true);      \
    }
#define PHID_ACTION(C, V)                                                                \
    PhidgetReturnCode Phidget##C##_##V(Phidget##C##Handle ch) {                          \
        static const int cls = classFromName(#C);                                        \
        return phidsim::sim().action(ch, cls, "Phidget" #C "_" #V, #V);                  \
    }
#define PHIDX_SET_ASYNC(C, P, T)                                                         \
    void Phidget##C##_set##P##_async(Phidget##C##Handle ch, T value, Phidget_AsyncCallback fptr, void* ctx) { \
        static const int cls = classFromName(#C);                                        \
        phidsim::setValueAsync(ch, cls, "Phidget" #C "_set" #P "_async", #P, value, fptr, ctx); \
    }
#define PHIDX_ACTION_ASYNC(C, V)                                                         \
    void Phidget##C##_##V##_async(Phidget##C##Handle ch, Phidget_AsyncCallback fptr, void* ctx) { \
        static const int cls = classFromName(#C);                                        \
        phidsim::sim().actionAsync(ch, cls, "Phidget" #C "_" #V "_async", #V, {}, {}, fptr, ctx); \
    }
#define PHIDX_CALL(C, V, PARAMS, ...)                                                    \
    PhidgetReturnCode Phidget##C##_##V(Phidget##C##Handle ch, PHIDX_UNPAREN PARAMS) {    \
        static const int cls = classFromName(#C);                                        \
        auto args = phidsim::actionArgs(__VA_ARGS__);                                    \
        return phidsim::sim().action(ch, cls, "Phidget" #C "_" #V, #V, std::move(args.text), args.numbers); \
    }
#define PHIDX_CALL_ASYNC(C, V, PARAMS, ...)                                              \
    void Phidget##C##_##V##_async(Phidget##C##Handle ch, PHIDX_UNPAREN PARAMS, Phidget_AsyncCallback fptr, \
                                  void* ctx) {                                           \
        static const int cls = classFromName(#C);                                        \
        auto args = phidsim::actionArgs(__VA_ARGS__);                                    \
        phidsim::sim().actionAsync(ch, cls, "Phidget" #C "_" #V "_async", #V, std::move(args.text), args.numbers, \
                                   fptr, ctx);                                           \
    }
#define PHIDX_HANDLER(C, E)                                                              \
    PhidgetReturnCode Phidget##C##_setOn##E##Handler(Phidget##C##Handle ch, phidsim::AnyFn fptr, void* ctx) { \
        static const int cls = classFromName(#C);                                        \
        return phidsim::sim().setHandler(ch, cls, "Phidget" #C "_setOn" #E "Handler", #E, fptr, ctx); \
    }
extern "C" {
#include "sim_api_extra.def"
}
#undef PHIDX_UNPAREN
