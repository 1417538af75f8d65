// The generic channel functions (open, close, addressing, identity) and the library-wide
// ones (error texts, version, finalize).
#include "error_table.h"
#include "simulator.h"
#include "value_codec.h"

#include <phidget22.h>

namespace {

using phidsim::SimChannel;
using phidsim::SimHandle;

phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }

constexpr const char* kLibraryVersion = "Phidget22 device simulator (Orvanta) - API 1.26";

// Getters of what a handle is addressed to: before attach they report the address, after
// attach the channel's own identity (as the vendor's library does).
template <class T, class Field>
PhidgetReturnCode addressGetter(PhidgetHandle h, const char* function, T* out, Field field) {
    if (!out) return EPHIDGET_INVALIDARG;
    return sim().onHandle(h, -1, function, {}, false, [&](SimHandle& s, SimChannel* ch) {
        phidsim::storeOut(out, field(s, ch));
        return EPHIDGET_OK;
    });
}

// Getters of the device's identity: only known once attached.
template <class T, class Field>
PhidgetReturnCode identityGetter(PhidgetHandle h, const char* function, T* out, Field field) {
    if (!out) return EPHIDGET_INVALIDARG;
    return sim().onHandle(h, -1, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        phidsim::storeOut(out, field(ch->channelSpec));
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode textGetter(PhidgetHandle h, const char* function, const char** out,
                             std::string phidsim::ChannelSpec::*field) {
    if (!out) return EPHIDGET_INVALIDARG;
    return sim().onHandle(h, -1, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        *out = sim().intern(ch->channelSpec.*field);
        return EPHIDGET_OK;
    });
}

template <class Apply>
PhidgetReturnCode addressSetter(PhidgetHandle h, const char* function, int value, Apply apply) {
    return sim().onHandle(h, -1, function, {std::to_string(value)}, false,
                          [&](SimHandle& s, SimChannel*) { return apply(s); });
}

}  // namespace

PhidgetReturnCode Phidget_open(PhidgetHandle phid) { return sim().open(phid); }

PhidgetReturnCode Phidget_close(PhidgetHandle phid) { return sim().close(phid); }

PhidgetReturnCode Phidget_getAttached(PhidgetHandle phid, int* attached) {
    return addressGetter(phid, "Phidget_getAttached", attached, [](SimHandle&, SimChannel* ch) { return ch ? 1 : 0; });
}

PhidgetReturnCode Phidget_getDeviceSerialNumber(PhidgetHandle phid, int32_t* deviceSerialNumber) {
    return addressGetter(phid, "Phidget_getDeviceSerialNumber", deviceSerialNumber,
                         [](SimHandle& s, SimChannel* ch) { return ch ? ch->channelSpec.serialNumber : s.serial; });
}

PhidgetReturnCode Phidget_getHubPort(PhidgetHandle phid, int* hubPort) {
    return addressGetter(phid, "Phidget_getHubPort", hubPort,
                         [](SimHandle& s, SimChannel* ch) { return ch ? ch->channelSpec.hubPort : s.hubPort; });
}

PhidgetReturnCode Phidget_getChannel(PhidgetHandle phid, int* channel) {
    return addressGetter(phid, "Phidget_getChannel", channel,
                         [](SimHandle& s, SimChannel* ch) { return ch ? ch->channelSpec.channel : s.channel; });
}

PhidgetReturnCode Phidget_getIsRemote(PhidgetHandle phid, int* isRemote) {
    return addressGetter(phid, "Phidget_getIsRemote", isRemote,
                         [](SimHandle& s, SimChannel* ch) { return ch ? ch->channelSpec.isRemote : (s.isRemote == 1 ? 1 : 0); });
}

PhidgetReturnCode Phidget_getIsHubPortDevice(PhidgetHandle phid, int* isHubPortDevice) {
    return addressGetter(phid, "Phidget_getIsHubPortDevice", isHubPortDevice,
                         [](SimHandle& s, SimChannel* ch) { return ch ? ch->channelSpec.isHubPortDevice : s.isHubPortDevice; });
}

PhidgetReturnCode Phidget_getChannelClass(PhidgetHandle phid, Phidget_ChannelClass* channelClass) {
    return addressGetter(phid, "Phidget_getChannelClass", channelClass,
                         [](SimHandle& s, SimChannel*) { return s.channelClass; });
}

PhidgetReturnCode Phidget_setDeviceSerialNumber(PhidgetHandle phid, int32_t deviceSerialNumber) {
    return addressSetter(phid, "Phidget_setDeviceSerialNumber", deviceSerialNumber, [&](SimHandle& s) {
        s.serial = deviceSerialNumber;
        s.bound.reset();
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_setHubPort(PhidgetHandle phid, int hubPort) {
    return addressSetter(phid, "Phidget_setHubPort", hubPort, [&](SimHandle& s) {
        if (hubPort < PHIDGET_HUBPORT_ANY || hubPort > 6) return EPHIDGET_INVALIDARG;
        s.hubPort = hubPort;
        s.bound.reset();
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_setChannel(PhidgetHandle phid, int channel) {
    return addressSetter(phid, "Phidget_setChannel", channel, [&](SimHandle& s) {
        if (channel < PHIDGET_CHANNEL_ANY || channel > 99) return EPHIDGET_INVALIDARG;
        s.channel = channel;
        s.bound.reset();
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_setIsRemote(PhidgetHandle phid, int isRemote) {
    return addressSetter(phid, "Phidget_setIsRemote", isRemote, [&](SimHandle& s) {
        s.isRemote = isRemote != 0 ? 1 : 0;
        s.bound.reset();
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_setIsHubPortDevice(PhidgetHandle phid, int isHubPortDevice) {
    return addressSetter(phid, "Phidget_setIsHubPortDevice", isHubPortDevice, [&](SimHandle& s) {
        // Only the classes a hub port can act as keep the flag; the others ignore it.
        switch (s.channelClass) {
        case PHIDCHCLASS_DIGITALINPUT:
        case PHIDCHCLASS_DIGITALOUTPUT:
        case PHIDCHCLASS_VOLTAGEINPUT:
        case PHIDCHCLASS_VOLTAGERATIOINPUT: s.isHubPortDevice = isHubPortDevice; break;
        default: break;
        }
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_getChannelSubclass(PhidgetHandle phid, Phidget_ChannelSubclass* channelSubclass) {
    return identityGetter(phid, "Phidget_getChannelSubclass", channelSubclass,
                          [](const phidsim::ChannelSpec& s) { return s.channelSubclass; });
}

PhidgetReturnCode Phidget_getDeviceClass(PhidgetHandle phid, Phidget_DeviceClass* deviceClass) {
    return identityGetter(phid, "Phidget_getDeviceClass", deviceClass,
                          [](const phidsim::ChannelSpec& s) { return s.deviceClass; });
}

PhidgetReturnCode Phidget_getDeviceID(PhidgetHandle phid, Phidget_DeviceID* deviceID) {
    return identityGetter(phid, "Phidget_getDeviceID", deviceID,
                          [](const phidsim::ChannelSpec& s) { return s.deviceID; });
}

PhidgetReturnCode Phidget_getDeviceVersion(PhidgetHandle phid, int* deviceVersion) {
    return identityGetter(phid, "Phidget_getDeviceVersion", deviceVersion,
                          [](const phidsim::ChannelSpec& s) { return s.deviceVersion; });
}

PhidgetReturnCode Phidget_getDeviceClassName(PhidgetHandle phid, const char** deviceClassName) {
    return textGetter(phid, "Phidget_getDeviceClassName", deviceClassName, &phidsim::ChannelSpec::deviceClassName);
}

PhidgetReturnCode Phidget_getDeviceName(PhidgetHandle phid, const char** deviceName) {
    return textGetter(phid, "Phidget_getDeviceName", deviceName, &phidsim::ChannelSpec::deviceName);
}

PhidgetReturnCode Phidget_getDeviceLabel(PhidgetHandle phid, const char** deviceLabel) {
    return textGetter(phid, "Phidget_getDeviceLabel", deviceLabel, &phidsim::ChannelSpec::deviceLabel);
}

PhidgetReturnCode Phidget_getErrorDescription(PhidgetReturnCode errorCode, const char** errorString) {
    if (!errorString) return EPHIDGET_INVALIDARG;
    *errorString = phidsim::errorDescription(static_cast<int>(phidsim::rawEnum(errorCode)));
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_getLibraryVersion(const char** libraryVersion) {
    if (!libraryVersion) return EPHIDGET_INVALIDARG;
    *libraryVersion = kLibraryVersion;
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_finalize(int) { return EPHIDGET_OK; }
