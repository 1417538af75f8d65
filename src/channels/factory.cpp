// The wrapper factory: which wrapper class stands for which library channel class.
#include "channels/factory.h"

#include "channels/wrappers.h"

#include <algorithm>
#include <iterator>

namespace {

using Maker = std::shared_ptr<PhidgetHandlers> (*)(std::unique_ptr<chProperties>);

// Gives the wrapper constructors the one signature Maker requires, so the table can hold plain
// function pointers. A Wrapper must be constructible from the record and convert to
// PhidgetHandlers, or its row does not compile.
template <class Wrapper>
std::shared_ptr<PhidgetHandlers> make(std::unique_ptr<chProperties> record) {
    // The record has to be moved, since a unique_ptr cannot be copied; the wrapper's constructor
    // takes it over.
    return std::make_shared<Wrapper>(std::move(record));
}

// Supporting another channel class takes one more row, with its wrapper reachable through
// wrappers.h.
struct FactoryRow {
    int channelClass;
    Maker maker;
};

// Channel classes without a row (hubs, data adapters, other motors, GPS, ...) get no wrapper.
constexpr FactoryRow kFactory[] = {
    {PHIDCHCLASS_ACCELEROMETER, &make<Accelerometer>},
    {PHIDCHCLASS_CURRENTINPUT, &make<CurrentInput>},
    {PHIDCHCLASS_DIGITALINPUT, &make<DigitalInput>},
    {PHIDCHCLASS_DIGITALOUTPUT, &make<DigitalOutput>},
    {PHIDCHCLASS_DISTANCESENSOR, &make<DistanceSensor>},
    {PHIDCHCLASS_ENCODER, &make<Encoder>},
    {PHIDCHCLASS_FREQUENCYCOUNTER, &make<FrequencyCounter>},
    {PHIDCHCLASS_LCD, &make<TextLCD>},
    {PHIDCHCLASS_GYROSCOPE, &make<Gyroscope>},
    {PHIDCHCLASS_CAPACITIVETOUCH, &make<CapacitiveTouch>},
    {PHIDCHCLASS_HUMIDITYSENSOR, &make<HumiditySensor>},
    {PHIDCHCLASS_LIGHTSENSOR, &make<LightSensor>},
    {PHIDCHCLASS_MAGNETOMETER, &make<Magnetometer>},
    {PHIDCHCLASS_PRESSURESENSOR, &make<PressureSensor>},
    {PHIDCHCLASS_RCSERVO, &make<AdvancedServo>},
    {PHIDCHCLASS_RESISTANCEINPUT, &make<ResistanceInput>},
    {PHIDCHCLASS_RFID, &make<RFID>},
    {PHIDCHCLASS_SOUNDSENSOR, &make<SoundSensor>},
    {PHIDCHCLASS_SPATIAL, &make<Spatial>},
    {PHIDCHCLASS_STEPPER, &make<Stepper>},
    {PHIDCHCLASS_TEMPERATURESENSOR, &make<TemperatureSensor>},
    {PHIDCHCLASS_VOLTAGEINPUT, &make<VoltageInput>},
    {PHIDCHCLASS_VOLTAGEOUTPUT, &make<VoltageOutput>},
    {PHIDCHCLASS_VOLTAGERATIOINPUT, &make<VoltageRatioInput>},
    {PHIDCHCLASS_PHSENSOR, &make<PHSensor>},
};

}  // namespace

// Searches the table from the top, so the first row would win if a class appeared twice. A
// PHIDCHCLASS_ENCODER record, for example, reaches the Encoder maker and comes back as a shared
// Encoder.
std::shared_ptr<PhidgetHandlers> MakeWrapper(std::unique_ptr<chProperties> record) {
    if (!record) return nullptr;
    const int channelClass = record->channelClass;
    auto row = std::find_if(std::begin(kFactory), std::end(kFactory),
                            [&](const FactoryRow& r) { return r.channelClass == channelClass; });
    // Without a row the record is not moved and is destroyed with the parameter; with one, this
    // call gives it away, so record must not be used afterwards.
    return row == std::end(kFactory) ? nullptr : row->maker(std::move(record));
}
