// RC servo channels. The engage state last asked for is remembered and re-applied before
// every position write.
#pragma once

#include "channels/channel_base.h"

// Servo accessors over the ChannelBase forms, with the engage state kept beside them. The position
// write and the engage pair are written out in the source file because they read or change
// motorOn; the one-line accessors keep no state and go straight to the library or the gateway.
class AdvancedServo final : public ChannelBase<PhidgetRCServoHandle, PhidgetRCServo_create, PhidgetRCServo_delete> {
public:
    explicit AdvancedServo(std::unique_ptr<chProperties> record);

    int write_motor_position(const double& position);
    int is_engaged(int* v);
    // The number is kept as given, not reduced to 0 or 1: after a call with 2, is_engaged gives 2
    // on a local channel.
    int set_motor_on(const int& on);
    int get_servo_min(double* v) { return get(PhidgetRCServo_getMinPosition, {FUNC_GET, SEL_GET_MIN_POSITION}, v); }
    // On the gateway path the limit travels as text with six decimals: 10.5 goes out as
    // "10.500000".
    int set_servo_min(const double& v) { return set(PhidgetRCServo_setMinPosition, {FUNC_SET, SEL_SET_MIN_POSITION}, v); }
    int get_servo_max(double* v) { return get(PhidgetRCServo_getMaxPosition, {FUNC_GET, SEL_GET_MAX_POSITION}, v); }
    int set_servo_max(const double& v) { return set(PhidgetRCServo_setMaxPosition, {FUNC_SET, SEL_SET_MAX_POSITION}, v); }
    int get_velocity(double* v) { return get(PhidgetRCServo_getVelocity, {FUNC_GET, SEL_GET_VELOCITY}, v); }
    int get_position(double* v) { return get(PhidgetRCServo_getPosition, {FUNC_READ, SEL_POSITION}, v); }
    int get_acceleration(double* v) { return get(PhidgetRCServo_getAcceleration, {FUNC_GET, SEL_GET_ACCELERATION}, v); }

    static void onPositionChangeHandler(PhidgetRCServoHandle ch, void* ctx, double position) noexcept;
    static void onVelocityChangeHandler(PhidgetRCServoHandle ch, void* ctx, double velocity) noexcept;
    static void onTargetPositionReachedHandler(PhidgetRCServoHandle ch, void* ctx, double position) noexcept;

private:
    // Written and read by the calculation thread only.
    std::int32_t motorOn = 0;
};
