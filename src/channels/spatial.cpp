#include "channels/spatial.h"

#include "channels/channel_events.h"

namespace ev = channel_events;

Spatial::Spatial(std::unique_ptr<chProperties> record) : ChannelBase(std::move(record)) {
    recordConstructionFailure(PhidgetSpatial_setOnSpatialDataHandler(raw(), &onSpatialDataHandler, nullptr));
}

void Spatial::onSpatialDataHandler(PhidgetSpatialHandle ch, void*, const double acceleration[3],
                                   const double angularRate[3], const double magneticField[3],
                                   double timestamp) noexcept {
    ev::guarded("Spatial::onSpatialDataHandler", [&] {
        std::vector<std::string> values;
        if (!ev::appendReals(values, acceleration, 3) || !ev::appendReals(values, angularRate, 3) ||
            !ev::appendReals(values, magneticField, 3))
            return;
        values.push_back(ev::real(timestamp));
        ev::raise(ev::generic(ch), "onsensorchange", values);
    });
}
