#include "channels/stepper.h"

#include "channels/channel_events.h"
#include "host/clock.h"
#include "channels/channel_services.h"

#include <chrono>
#include <cstdio>

namespace ev = channel_events;

namespace {

// The library's description of a failure code, on a line of its own.
void printErrorDescription(int code) {
    const char* description = nullptr;
    if (Phidget_getErrorDescription(static_cast<PhidgetReturnCode>(code), &description) == EPHIDGET_OK && description)
        std::printf("%s\n", description);
}

}  // namespace

Stepper::Stepper(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    PhidgetStepper_setTargetPosition(raw(), 0);
    recordConstructionFailure(PhidgetStepper_setOnPositionChangeHandler(raw(), &onPositionChangeHandler, nullptr));
    recordConstructionFailure(PhidgetStepper_setOnStoppedHandler(raw(), &onStoppedHandler, nullptr));
}

int Stepper::Open() {
    const int code = open(channelHandle());
    // Opening does not wait for attachment; give the channel a moment before preparing it.
    orvanta::clock().sleep_for(std::chrono::seconds(1));
    PhidgetStepper_setControlMode(raw(), CONTROL_MODE_RUN);
    PhidgetStepper_setVelocityLimit(raw(), 5000);
    // Energise once and release: the motor is left disengaged until a caller switches it on.
    PhidgetStepper_setEngaged(raw(), 1);
    PhidgetStepper_setEngaged(raw(), 0);
    return code;
}

int Stepper::write_target_position(const double& position) {
    const GatewayCall call{FUNC_WRITE, SEL_WRITE_POSITION};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(position)});
    const int code = PhidgetStepper_setTargetPosition(raw(), position);
    std::printf("write_target_position res = %d\n", code);
    std::fflush(stdout);
    return code;
}

int Stepper::set_acceleration(const double& acceleration) {
    const GatewayCall call{FUNC_SET, SEL_SET_ACCELERATION};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(acceleration)});
    const int code = PhidgetStepper_setAcceleration(raw(), acceleration);
    std::printf("set_acceleration res = 0x%x [%s]\n", static_cast<unsigned>(code),
                channelServices().LastError().c_str());
    if (code != EPHIDGET_OK) printErrorDescription(code);
    std::fflush(stdout);
    return code;
}

int Stepper::set_velocity_limit(const double& limit) {
    const GatewayCall call{FUNC_SET, SEL_SET_VELOCITY_LIMIT};
    if (!local(call)) return gatewaySet(call, {gatewayArgument(limit)});
    const int code = PhidgetStepper_setVelocityLimit(raw(), limit);
    if (code != EPHIDGET_OK) {
        printErrorDescription(code);
        std::fflush(stdout);
    }
    return code;
}

void Stepper::onPositionChangeHandler(PhidgetStepperHandle ch, void*, double position) noexcept {
    ev::guarded("Stepper::onPositionChangeHandler", [&] {
        ev::raise(ev::generic(ch), "onmotorposchange", {ev::integer(ev::truncateTowardZero(position))});
    });
}

void Stepper::onStoppedHandler(PhidgetStepperHandle ch, void*) noexcept {
    ev::guarded("Stepper::onStoppedHandler", [&] {
        double position = 0;
        PhidgetStepper_getPosition(ch, &position);
        ev::raise(ev::generic(ch), "onstepperstop", {ev::integer(ev::truncateTowardZero(position))});
    });
}
