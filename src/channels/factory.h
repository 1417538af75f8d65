// The wrapper factory: which wrapper class stands for which library channel class.
#pragma once

#include "channels/ch_properties.h"
#include "channels/phidget_handlers.h"

#include <memory>

// The wrapper of the record's channel class, made from the record; null for a class without
// one (hubs, data adapters, other motors, GPS, ...) or without a record.
std::shared_ptr<PhidgetHandlers> MakeWrapper(std::unique_ptr<chProperties> record);
