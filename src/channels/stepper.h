// Stepper motor controller channels. Opening prepares the motor (run mode, velocity limit,
// left disengaged); some writes print a diagnostic line on standard output.
#pragma once

#include "channels/channel_base.h"

class Stepper final : public ChannelBase<PhidgetStepperHandle, PhidgetStepper_create, PhidgetStepper_delete> {
public:
    explicit Stepper(std::unique_ptr<chProperties> record);

    int Open() override;

    int read_position(double* v) { return get(PhidgetStepper_getPosition, {FUNC_READ, SEL_POSITION}, v); }
    int read_target_position(double* v) { return get(PhidgetStepper_getTargetPosition, {FUNC_GET, SEL_GET_TARGET_POSITION}, v); }
    int write_target_position(const double& position);
    int is_engaged(int* v) { return get(PhidgetStepper_getEngaged, {FUNC_GET, SEL_GET_ENABLED}, v); }
    int set_stepper_on(const int& v) { return set(PhidgetStepper_setEngaged, {FUNC_SET, SEL_SET_ENGAGED}, v); }
    int get_acceleration(double* v) { return get(PhidgetStepper_getAcceleration, {FUNC_GET, SEL_GET_ACCELERATION}, v); }
    int set_acceleration(const double& acceleration);
    // The velocity limit, not the present velocity.
    int get_velocity(double* v) { return get(PhidgetStepper_getVelocityLimit, {FUNC_GET, SEL_GET_VELOCITY}, v); }
    int set_velocity_limit(const double& limit);
    int get_min_acceleration(double* v) { return get(PhidgetStepper_getMinAcceleration, {FUNC_GET, SEL_GET_MIN_ACCELERATION}, v); }
    int get_max_acceleration(double* v) { return get(PhidgetStepper_getMaxAcceleration, {FUNC_GET, SEL_GET_MAX_ACCELERATION}, v); }
    int get_control_mode(PhidgetStepper_ControlMode* v) { return get(PhidgetStepper_getControlMode, {FUNC_GET, SEL_GET_CONTROL_MODE}, v); }
    int set_control_mode(const PhidgetStepper_ControlMode& v) { return set(PhidgetStepper_setControlMode, {FUNC_SET, SEL_SET_CONTROL_MODE}, v); }
    int get_current_limit(double* v) { return get(PhidgetStepper_getCurrentLimit, {FUNC_GET, SEL_GET_CURRENT_LIMIT}, v); }
    int set_current_limit(const double& v) { return set(PhidgetStepper_setCurrentLimit, {FUNC_SET, SEL_SET_CURRENT_LIMIT}, v); }

    static void onPositionChangeHandler(PhidgetStepperHandle ch, void* ctx, double position) noexcept;
    static void onStoppedHandler(PhidgetStepperHandle ch, void* ctx) noexcept;
};
