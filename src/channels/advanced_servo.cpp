/*
 * Drives an RC servo and remembers the engage state last asked for on a local channel.
 * set_motor_on stores it, write_motor_position sends it again before each target, and is_engaged
 * answers from it without asking the device. On a gateway channel these three each make one
 * request and leave the stored state alone. Of the three library reports registered here, only
 * position changes become events.
 */
#include "channels/advanced_servo.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

AdvancedServo::AdvancedServo(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetRCServo_setOnPositionChangeHandler(raw(), &onPositionChangeHandler, nullptr);
    PhidgetRCServo_setOnVelocityChangeHandler(raw(), &onVelocityChangeHandler, nullptr);
    recordConstructionFailure(
        PhidgetRCServo_setOnTargetPositionReachedHandler(raw(), &onTargetPositionReachedHandler, nullptr));
}

int AdvancedServo::write_motor_position(const double& position) {
    const GatewayCall call{FUNC_WRITE, SEL_WRITE_POSITION};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(position)});
    // Re-apply the engage state asked for: a servo never switched on is released before it moves.
    PhidgetRCServo_setEngaged(raw(), motorOn);
    return PhidgetRCServo_setTargetPosition(raw(), position);
}

int AdvancedServo::is_engaged(int* v) {
    const GatewayCall call{FUNC_GET, SEL_GET_SERVO_ENGAGED};
    if (!local(call)) return gatewayGet(call, v, 1);
    // The state asked for, not the device's.
    if (v) *v = motorOn;
    return EPHIDGET_OK;
}

int AdvancedServo::set_motor_on(const int& on) {
    const GatewayCall call{FUNC_SET, SEL_SET_ENGAGED};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(on)});
    // Stored before the call, so the state asked for is kept even when the library refuses it, and
    // the next position write applies it.
    motorOn = on;
    return PhidgetRCServo_setEngaged(raw(), on);
}

void AdvancedServo::onPositionChangeHandler(PhidgetRCServoHandle ch, void*, double position) noexcept {
    ev::guarded("AdvancedServo::onPositionChangeHandler", [&] {
        // The event carries a whole number: 89.5 is sent as "90" and -89.5 as "-90".
        ev::raise(ev::generic(ch), "onmotorposchange", {ev::integer(ev::roundHalfAwayFromZero(position))});
    });
}

void AdvancedServo::onVelocityChangeHandler(PhidgetRCServoHandle, void*, double) noexcept {}

void AdvancedServo::onTargetPositionReachedHandler(PhidgetRCServoHandle, void*, double) noexcept {}
