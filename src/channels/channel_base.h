// The part every wrapper class shares: ownership of its library channel handle, and the
// accessor forms that either call the library on that handle or, for a channel behind a
// gateway, make one gateway request. With these a plain accessor is one line naming its
// library function and its gateway request.
#pragma once

#include "channels/gateway_call.h"
#include "channels/gateway_link.h"
#include "channels/phidget_handlers.h"

#include <phidget22.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Records a failed construction step as the registry's last device error (0 is ignored).
void recordConstructionFailure(int code);

// One request to the gateway `channel` lives behind, and its result. A text argument that holds
// a line feed is refused with -50 and nothing is sent. A failure's own message is noted for
// the calculation that reports it.
GatewayReply gatewayRequest(const PhidgetHandlers& channel, GatewayCall call, const std::vector<std::string>& args);
// The result of an outcome, its message noted for the calculation that reports it.
GatewayReply noteResult(GatewayOutcome outcome);

// What a getter reports when its reply holds no readable value: a reply that is only an error
// code (the time-out's -1 among them) reports that code; anything else is a failed exchange.
inline int gatewayGetFailure(const GatewayReply& reply) {
    return reply.ok && reply.code != 0 ? reply.code : kGatewayExchangeFailed;
}

// The text of one argument line for a value of type T.
template <class T>
std::string gatewayArgument(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return gatewayReal(static_cast<double>(value));
    else
        return gatewayInteger(static_cast<long long>(value));
}

// The values a gateway may report for an enumeration the plug-in reads from it: a number
// outside them has no meaning here (and is no value of the enumeration type at all).
inline bool isEnumValue(PhidgetRFID_Protocol, long long v) { return v >= PROTOCOL_EM4100 && v <= PROTOCOL_PHIDGETS; }
inline bool isEnumValue(PhidgetStepper_ControlMode, long long v) { return v == CONTROL_MODE_STEP || v == CONTROL_MODE_RUN; }
inline bool isEnumValue(PhidgetVoltageRatioInput_BridgeGain, long long v) {
    return v >= BRIDGE_GAIN_1 && v <= BRIDGE_GAIN_128;
}
inline bool isEnumValue(Phidget_PowerSupply, long long v) { return v >= POWER_SUPPLY_OFF && v <= POWER_SUPPLY_5V; }
// Enumerations no gateway request reads: nothing is taken for them.
template <class E>
bool isEnumValue(E, long long) {
    return false;
}

// Reads one reply line into a value of type T (integers and enumerations as decimal
// integers, reals as reals). An enumeration's line must name one of its values.
template <class T>
bool readGatewayValue(const std::string& line, T& out) {
    if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        if (!readGatewayReal(line, v)) return false;
        out = static_cast<T>(v);
    } else {
        long long v = 0;
        if (!readGatewayInteger(line, v)) return false;
        if constexpr (std::is_enum_v<T>) {
            if (!isEnumValue(T{}, v)) return false;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (v != 0 && v != 1) return false;
        } else {
            // A whole number the accessor's type cannot hold is malformed, never wrapped.
            if (std::cmp_less(v, std::numeric_limits<T>::min()) || std::cmp_greater(v, std::numeric_limits<T>::max()))
                return false;
        }
        out = static_cast<T>(v);
    }
    return true;
}

// A real truncated toward zero and held to the range of T (NaN gives 0).
template <class T>
T truncateTo(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (t >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(t);
}

// Reads `count` values of a getter's reply, from line 2 on, into `out`. False when the
// reply is unreadable or too short (`out` may then be partly written); the reply's code
// does not matter: a value is delivered whatever the code.
template <class T>
bool readGatewayValues(const GatewayReply& reply, T* out, std::size_t count) {
    if (!reply.ok) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (reply.lines.size() < i + 2 || !readGatewayValue(reply.lines[i + 1], out[i])) return false;
    }
    return true;
}

template <class Handle, PhidgetReturnCode (*Create)(Handle*), PhidgetReturnCode (*Delete)(Handle*)>
class ChannelBase : public PhidgetHandlers {
public:
    PhidgetHandle channelHandle() const override { return reinterpret_cast<PhidgetHandle>(handle.get()); }
    int Open() override { return open(channelHandle()); }
    int Close() override { return close(channelHandle()); }

protected:
    explicit ChannelBase(std::unique_ptr<chProperties> record) : PhidgetHandlers(std::move(record)) {
        Handle raw = nullptr;
        const int createCode = Create(&raw);
        handle.reset(raw);
        initCode = InitPhidget(channelHandle());
        recordConstructionFailure(createCode);
    }

    // True when the accessor runs against the library: a local channel, or an accessor
    // without a gateway form.
    bool local(GatewayCall call) const { return connectionType == CONNECTION_LOCAL || !call; }

    // Getter of one value.
    template <class LibT, class OutT>
    int get(PhidgetReturnCode (*fn)(Handle, LibT*), GatewayCall call, OutT* out) const {
        if (local(call)) {
            if constexpr (std::is_same_v<LibT, OutT>) {
                return fn(handle.get(), out);
            } else {
                LibT value{};
                const int code = fn(handle.get(), out ? &value : nullptr);
                if (out && code == EPHIDGET_OK) *out = static_cast<OutT>(value);
                return code;
            }
        }
        return gatewayGet(call, out, 1);
    }

    // Getter whose library value is scaled (the gateway delivers its value as it comes).
    int getScaled(PhidgetReturnCode (*fn)(Handle, double*), GatewayCall call, double* out, double factor) const {
        if (!local(call)) return gatewayGet(call, out, 1);
        // Whatever value the library left is scaled, whatever the code: callers read meaning
        // into a value left beside "unknown value". A value the library did not write leaves
        // the caller's untouched.
        double value = std::numeric_limits<double>::quiet_NaN();
        const int code = fn(handle.get(), out ? &value : nullptr);
        if (out && !std::isnan(value)) *out = value * factor;
        return code;
    }

    // Getter of a fixed-size array; every element is copied whatever the code.
    template <class T, std::size_t N>
    int getArray(PhidgetReturnCode (*fn)(Handle, T (*)[N]), GatewayCall call, T* out) const {
        if (!local(call)) return gatewayGet(call, out, N);
        T values[N] = {};
        const int code = fn(handle.get(), &values);
        if (out)
            for (std::size_t i = 0; i < N; ++i) out[i] = values[i];
        return code;
    }

    // Setter of one value.
    template <class LibT, class V>
    int set(PhidgetReturnCode (*fn)(Handle, LibT), GatewayCall call, V value) const {
        if (local(call)) return fn(handle.get(), static_cast<LibT>(value));
        return gatewaySet(call, {gatewayArgument(value)});
    }

    // An operation without a value.
    int act(PhidgetReturnCode (*fn)(Handle)) const { return fn(handle.get()); }

    // Gateway form of a getter: result code from line 1, `count` values from line 2 on.
    template <class T>
    int gatewayGet(GatewayCall call, T* out, std::size_t count) const {
        if (!out) return EPHIDGET_INVALIDARG;
        const GatewayReply reply = gatewayRequest(*this, call, {});
        return readGatewayValues(reply, out, count) ? reply.code : gatewayGetFailure(reply);
    }

    // Gateway form of a getter whose gateway reports a real for an integer value: the real
    // is truncated toward zero (and held to the range of T).
    template <class T>
    int gatewayGetTruncated(GatewayCall call, T* out) const {
        if (!out) return EPHIDGET_INVALIDARG;
        const GatewayReply reply = gatewayRequest(*this, call, {});
        double value = 0;
        if (!readGatewayValues(reply, &value, 1)) return gatewayGetFailure(reply);
        *out = truncateTo<T>(value);
        return reply.code;
    }

    // Gateway form of a setter or write: the reply's line 1 is the result.
    int gatewaySet(GatewayCall call, const std::vector<std::string>& args) const {
        return gatewayRequest(*this, call, args).code;
    }

    // The body of the SetIsHubPortDevice overrides: the library's hub port mode for a local
    // channel, one gateway request otherwise.
    int setHubPortMode(int mode) {
        if (connectionType == CONNECTION_LOCAL) return setHubPort(channelHandle(), mode);
        return gatewaySet({FUNC_SET, SEL_SET_HUB_PORT_DEVICE}, {gatewayArgument(mode)});
    }

    Handle raw() const { return handle.get(); }

    int initCode = 0;  // of InitPhidget at construction

private:
    struct Deleter {
        using pointer = Handle;
        void operator()(Handle h) const noexcept {
            Phidget_close(reinterpret_cast<PhidgetHandle>(h));
            Delete(&h);
        }
    };

protected:
    std::unique_ptr<std::remove_pointer_t<Handle>, Deleter> handle;
};
