// Quadrature encoder channels.
#pragma once

#include "channels/channel_base.h"

// Only the enabled flag and the position have gateway pairs; the other accessors pass an empty
// one. get_position is defined out of line because its gateway reply needs a different conversion
// from its local value.
class Encoder final : public ChannelBase<PhidgetEncoderHandle, PhidgetEncoder_create, PhidgetEncoder_delete> {
public:
    explicit Encoder(std::unique_ptr<chProperties> record);

    int set_data_interval(unsigned v) { return set(PhidgetEncoder_setDataInterval, {}, v); }
    int get_data_interval(unsigned* v) { return get(PhidgetEncoder_getDataInterval, {}, v); }
    int get_min_data_interval(unsigned* v) { return get(PhidgetEncoder_getMinDataInterval, {}, v); }
    int get_max_data_interval(unsigned* v) { return get(PhidgetEncoder_getMaxDataInterval, {}, v); }
    int set_enabled(int v) { return set(PhidgetEncoder_setEnabled, {FUNC_SET, SEL_SET_ENABLED}, v); }
    // The two directions are not mirror images: the setter sends 2 (FUNC_SET) with 36, while this
    // read sends 0 (FUNC_READ), not FUNC_GET, with 78.
    int get_enabled(int* v) { return get(PhidgetEncoder_getEnabled, {FUNC_READ, SEL_GET_ENABLED}, v); }
    // A nonzero indexTriggered in a position change is the cue to read this.
    int get_index_position(long long* v) { return get(PhidgetEncoder_getIndexPosition, {}, v); }
    int set_IO_mode(Phidget_EncoderIOMode v) { return set(PhidgetEncoder_setIOMode, {}, v); }
    int get_IO_mode(Phidget_EncoderIOMode* v) { return get(PhidgetEncoder_getIOMode, {}, v); }
    // Redefines the current count without moving anything; after setting 0, a forward move of 25
    // counts reads as 25.
    int set_position(long long v) { return set(PhidgetEncoder_setPosition, {FUNC_WRITE, SEL_WRITE_POSITION}, v); }
    int get_position(long long* v);
    int setPositionChangeTrigger(unsigned v) { return set(PhidgetEncoder_setPositionChangeTrigger, {}, v); }
    int getPositionChangeTrigger(unsigned* v) { return get(PhidgetEncoder_getPositionChangeTrigger, {}, v); }
    int getMinPositionChangeTrigger(unsigned* v) { return get(PhidgetEncoder_getMinPositionChangeTrigger, {}, v); }
    int getMaxPositionChangeTrigger(unsigned* v) { return get(PhidgetEncoder_getMaxPositionChangeTrigger, {}, v); }

    static void onPositionChangeHandler(PhidgetEncoderHandle ch, void* ctx, int positionChange, double timeChange,
                                        int indexTriggered) noexcept;
};
