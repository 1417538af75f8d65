// The generic channel functions (open, close, addressing, identity) and the library-wide
// ones (error texts, version, finalize).
#include "class_table.h"
#include "error_table.h"
#include "simulator.h"
#include "value_codec.h"

#include <phidget22.h>

#include <algorithm>
#include <cstring>

// The rest of the library's generic functions: the plug-in never calls them, so only the
// simulator declares them.
extern "C" {
PhidgetReturnCode Phidget_getLastError(PhidgetReturnCode* errorCode, const char** errorString, char* errorDetail,
                                       size_t* errorDetailLen);
PhidgetReturnCode Phidget_openWaitForAttachment(PhidgetHandle phid, uint32_t timeoutMs);
PhidgetReturnCode Phidget_retain(PhidgetHandle phid);
PhidgetReturnCode Phidget_release(PhidgetHandle* phid);
PhidgetReturnCode Phidget_delete(PhidgetHandle* phid);
PhidgetReturnCode Phidget_releaseDevices(PhidgetHandle* phidArr, size_t count);
PhidgetReturnCode Phidget_getChildDevices(PhidgetHandle phid, PhidgetHandle* arr, size_t* arrCnt);
PhidgetReturnCode Phidget_getIsOpen(PhidgetHandle phid, int* isOpen);
PhidgetReturnCode Phidget_getIsLocal(PhidgetHandle phid, int* isLocal);
PhidgetReturnCode Phidget_setIsLocal(PhidgetHandle phid, int isLocal);
PhidgetReturnCode Phidget_getIsChannel(PhidgetHandle phid, int* isChannel);
PhidgetReturnCode Phidget_getChannelName(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_getChannelClassName(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_getChannelPersistence(PhidgetHandle phid, int* persistence);
PhidgetReturnCode Phidget_setChannelPersistence(PhidgetHandle phid, int persistence);
PhidgetReturnCode Phidget_getDeviceSKU(PhidgetHandle phid, const char** sku);
PhidgetReturnCode Phidget_getDeviceSKU_Revision(PhidgetHandle phid, const char** skuRevision);
PhidgetReturnCode Phidget_getDeviceFirmwareUpgradeString(PhidgetHandle phid, const char** text);
PhidgetReturnCode Phidget_getDeviceVINTID(PhidgetHandle phid, uint32_t* id);
PhidgetReturnCode Phidget_getDeviceChannelCount(PhidgetHandle phid, Phidget_ChannelClass cls, uint32_t* count);
PhidgetReturnCode Phidget_setDeviceLabel(PhidgetHandle phid, const char* label);
PhidgetReturnCode Phidget_writeDeviceLabel(PhidgetHandle phid, const char* label);
PhidgetReturnCode Phidget_writeFlash(PhidgetHandle phid);
PhidgetReturnCode Phidget_reboot(PhidgetHandle phid);
PhidgetReturnCode Phidget_rebootFirmwareUpgrade(PhidgetHandle phid, uint32_t upgradeTimeout);
PhidgetReturnCode Phidget_getServerName(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_setServerName(PhidgetHandle phid, const char* name);
PhidgetReturnCode Phidget_getServerHostname(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_getServerPeerName(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_getServerUniqueName(PhidgetHandle phid, const char** name);
PhidgetReturnCode Phidget_getServerVersion(PhidgetHandle phid, int* major, int* minor);
PhidgetReturnCode Phidget_getClientVersion(PhidgetHandle phid, int* major, int* minor);
PhidgetReturnCode Phidget_getParent(PhidgetHandle phid, PhidgetHandle* parent);
PhidgetReturnCode Phidget_getHub(PhidgetHandle phid, PhidgetHandle* hub);
PhidgetReturnCode Phidget_getHubPortCount(PhidgetHandle phid, int* count);
PhidgetReturnCode Phidget_getHubPortSpeed(PhidgetHandle phid, uint32_t* speed);
PhidgetReturnCode Phidget_setHubPortSpeed(PhidgetHandle phid, uint32_t speed);
PhidgetReturnCode Phidget_getMaxHubPortSpeed(PhidgetHandle phid, uint32_t* speed);
PhidgetReturnCode Phidget_getHubPortSupportsSetSpeed(PhidgetHandle phid, int* supports);
PhidgetReturnCode Phidget_getHubPortSupportsAutoSetSpeed(PhidgetHandle phid, int* supports);
PhidgetReturnCode Phidget_getMaxVINTDeviceSpeed(PhidgetHandle phid, uint32_t* speed);
PhidgetReturnCode Phidget_getVINTDeviceSupportsSetSpeed(PhidgetHandle phid, int* supports);
PhidgetReturnCode Phidget_getVINTDeviceSupportsAutoSetSpeed(PhidgetHandle phid, int* supports);
PhidgetReturnCode Phidget_getDataInterval(PhidgetHandle phid, uint32_t* value);
PhidgetReturnCode Phidget_setDataInterval(PhidgetHandle phid, uint32_t value);
PhidgetReturnCode Phidget_getMinDataInterval(PhidgetHandle phid, uint32_t* value);
PhidgetReturnCode Phidget_getMaxDataInterval(PhidgetHandle phid, uint32_t* value);
PhidgetReturnCode Phidget_getDataRate(PhidgetHandle phid, double* value);
PhidgetReturnCode Phidget_setDataRate(PhidgetHandle phid, double value);
PhidgetReturnCode Phidget_getMinDataRate(PhidgetHandle phid, double* value);
PhidgetReturnCode Phidget_getMaxDataRate(PhidgetHandle phid, double* value);
PhidgetReturnCode Phidget_setOnAttachHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx);
PhidgetReturnCode Phidget_setOnDetachHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx);
PhidgetReturnCode Phidget_setOnErrorHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx);
PhidgetReturnCode Phidget_setOnPropertyChangeHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx);
PhidgetReturnCode Phidget_getLibraryVersionNumber(const char** version);
PhidgetReturnCode Phidget_resetLibrary(void);
const char* Phidget_strerror(PhidgetReturnCode code);
const char* Phidget_enumString(const char* type, int value);
int Phidget_enumFromString(const char* text);
int Phidget_validDictionaryKey(const char* key);
}

namespace {

using phidsim::SimChannel;
using phidsim::SimHandle;

phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }

constexpr const char* kLibraryVersion = "Phidget22 device simulator (Orvanta) - API 1.26";
constexpr const char* kLibraryVersionNumber = "1.26";

// Getters of what a handle is addressed to: before attach they report the address, after
// attach the channel's own identity (as the vendor's library does).
template <class T, class Field>
PhidgetReturnCode addressGetter(PhidgetHandle h, const char* function, T* out, Field field) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(h, -1, function, {}, false, [&](SimHandle& s, SimChannel* ch) {
        phidsim::storeOut(out, field(s, ch));
        return EPHIDGET_OK;
    });
}

// Getters of the device's identity: only known once attached.
template <class T, class Field>
PhidgetReturnCode identityGetter(PhidgetHandle h, const char* function, T* out, Field field) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(h, -1, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        phidsim::storeOut(out, field(ch->channelSpec));
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode textGetter(PhidgetHandle h, const char* function, const char** out,
                             std::string phidsim::ChannelSpec::*field) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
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

PhidgetReturnCode Phidget_getIsLocal(PhidgetHandle phid, int* isLocal) {
    return addressGetter(phid, "Phidget_getIsLocal", isLocal, [](SimHandle& s, SimChannel* ch) {
        return ch ? (ch->channelSpec.isRemote ? 0 : 1) : (s.isRemote == 0 ? 1 : 0);
    });
}

PhidgetReturnCode Phidget_getIsOpen(PhidgetHandle phid, int* isOpen) {
    return addressGetter(phid, "Phidget_getIsOpen", isOpen, [](SimHandle& s, SimChannel*) { return s.open ? 1 : 0; });
}

PhidgetReturnCode Phidget_getIsChannel(PhidgetHandle phid, int* isChannel) {
    return addressGetter(phid, "Phidget_getIsChannel", isChannel, [](SimHandle&, SimChannel*) { return 1; });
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
        if (channel < PHIDGET_CHANNEL_ANY || channel > 63) return EPHIDGET_INVALIDARG;
        s.channel = channel;
        s.bound.reset();
        return EPHIDGET_OK;
    });
}

// Remote only (1) and local only (0) exclude each other; clearing either means "local or
// remote" (-1), the default.
static PhidgetReturnCode restrictWhere(SimHandle& s, int only, bool on) {
    if (on && s.isRemote == 1 - only) return EPHIDGET_INVALIDARG;
    if (on)
        s.isRemote = only;
    else if (s.isRemote == only)
        s.isRemote = -1;
    s.bound.reset();
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_setIsRemote(PhidgetHandle phid, int isRemote) {
    return addressSetter(phid, "Phidget_setIsRemote", isRemote,
                         [&](SimHandle& s) { return restrictWhere(s, 1, isRemote != 0); });
}

PhidgetReturnCode Phidget_setIsLocal(PhidgetHandle phid, int isLocal) {
    return addressSetter(phid, "Phidget_setIsLocal", isLocal,
                         [&](SimHandle& s) { return restrictWhere(s, 0, isLocal != 0); });
}

PhidgetReturnCode Phidget_setIsHubPortDevice(PhidgetHandle phid, int isHubPortDevice) {
    return addressSetter(phid, "Phidget_setIsHubPortDevice", isHubPortDevice, [&](SimHandle& s) {
        if (!phidsim::hasHubPortMode(s.channelClass)) return EPHIDGET_INVALIDARG;
        s.isHubPortDevice = isHubPortDevice;
        s.bound.reset();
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

// Before attachment: the label the handle is addressed to (none: NULL), as the library.
PhidgetReturnCode Phidget_getDeviceLabel(PhidgetHandle phid, const char** deviceLabel) {
    if (!deviceLabel) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_getDeviceLabel", {}, false, [&](SimHandle& s, SimChannel* ch) {
        *deviceLabel = ch ? sim().intern(ch->channelSpec.deviceLabel) : s.label;
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_getErrorDescription(PhidgetReturnCode errorCode, const char** errorString) {
    if (!errorString) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    *errorString = phidsim::errorDescription(static_cast<int>(phidsim::rawEnum(errorCode)));
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_getLibraryVersion(const char** libraryVersion) {
    if (!libraryVersion) return EPHIDGET_INVALIDARG;
    *libraryVersion = kLibraryVersion;
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_finalize(int) { return EPHIDGET_OK; }

PhidgetReturnCode Phidget_getLibraryVersionNumber(const char** version) {
    if (!version) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    *version = kLibraryVersionNumber;
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_resetLibrary(void) { return EPHIDGET_OK; }

const char* Phidget_strerror(PhidgetReturnCode code) {
    return phidsim::errorDescription(static_cast<int>(phidsim::rawEnum(code)));
}

// The simulator names no enumerations and keeps no dictionaries.
const char* Phidget_enumString(const char*, int) { return nullptr; }
int Phidget_enumFromString(const char*) { return 0; }
int Phidget_validDictionaryKey(const char* key) { return key && *key ? 1 : 0; }

// The calling thread's last failure; the detail is the code's description.
PhidgetReturnCode Phidget_getLastError(PhidgetReturnCode* errorCode, const char** errorString, char* errorDetail,
                                       size_t* errorDetailLen) {
    if (!errorCode) return EPHIDGET_INVALIDARG;
    const int code = phidsim::Simulator::lastError();
    phidsim::storeEnum(errorCode, code);
    const char* text = phidsim::errorDescription(code);
    if (errorString) *errorString = text;
    if (errorDetailLen) {
        const std::size_t need = std::strlen(text) + 1;
        if (errorDetail && *errorDetailLen > 0) {
            const std::size_t n = std::min(need, *errorDetailLen) - 1;
            std::memcpy(errorDetail, text, n);
            errorDetail[n] = '\0';
        }
        *errorDetailLen = need;
    }
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_openWaitForAttachment(PhidgetHandle phid, uint32_t timeoutMs) {
    return sim().openWait(phid, timeoutMs);
}

PhidgetReturnCode Phidget_retain(PhidgetHandle phid) { return sim().retain(phid); }

PhidgetReturnCode Phidget_release(PhidgetHandle* phid) {
    if (!phid) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    PhidgetReturnCode rc = sim().deleteHandle(*phid, "Phidget_release");
    if (rc == EPHIDGET_OK) *phid = nullptr;
    return rc;
}

PhidgetReturnCode Phidget_delete(PhidgetHandle* phid) {
    if (!phid) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    PhidgetReturnCode rc = sim().deleteHandle(*phid, "Phidget_delete");
    if (rc == EPHIDGET_OK) *phid = nullptr;
    return rc;
}

PhidgetReturnCode Phidget_releaseDevices(PhidgetHandle* phidArr, size_t count) {
    if (!phidArr) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    for (size_t i = 0; i < count; ++i) Phidget_release(&phidArr[i]);
    return EPHIDGET_OK;
}

PhidgetReturnCode Phidget_getChildDevices(PhidgetHandle phid, PhidgetHandle*, size_t* arrCnt) {
    if (!arrCnt) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    // Channels have no child devices.
    return sim().onHandle(phid, -1, "Phidget_getChildDevices", {}, false,
                          [](SimHandle&, SimChannel*) { return EPHIDGET_UNSUPPORTED; });
}

PhidgetReturnCode Phidget_getChannelClassName(PhidgetHandle phid, const char** name) {
    if (!name) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_getChannelClassName", {}, false, [&](SimHandle& s, SimChannel*) {
        *name = sim().intern("Phidget" + phidsim::classNameOf(s.channelClass));
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_getChannelName(PhidgetHandle phid, const char** name) {
    if (!name) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_getChannelName", {}, true, [&](SimHandle&, SimChannel* ch) {
        *name = sim().intern(phidsim::channelNameOf(ch->channelSpec.channelClass));
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_getChannelPersistence(PhidgetHandle phid, int* persistence) {
    return addressGetter(phid, "Phidget_getChannelPersistence", persistence,
                         [](SimHandle& s, SimChannel*) { return s.persistence; });
}

PhidgetReturnCode Phidget_setChannelPersistence(PhidgetHandle phid, int persistence) {
    return addressSetter(phid, "Phidget_setChannelPersistence", persistence, [&](SimHandle& s) {
        s.persistence = persistence != 0 ? 1 : 0;
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_getDeviceSKU(PhidgetHandle phid, const char** sku) {
    if (!sku) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_getDeviceSKU", {}, true, [&](SimHandle&, SimChannel* ch) {
        *sku = sim().intern(phidsim::skuOf(ch->channelSpec.deviceID));
        return EPHIDGET_OK;
    });
}

namespace {
// What the simulated devices do not have: firmware upgrades, VINT speeds, flash, reboots, a
// device tree. Attached channels answer 20, as the library does for a device without it.
PhidgetReturnCode unsupported(PhidgetHandle phid, const char* function, const void* out) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, function, {}, true, [](SimHandle&, SimChannel*) { return EPHIDGET_UNSUPPORTED; });
}
}  // namespace

PhidgetReturnCode Phidget_getDeviceSKU_Revision(PhidgetHandle phid, const char** v) {
    return unsupported(phid, "Phidget_getDeviceSKU_Revision", v);
}
PhidgetReturnCode Phidget_getDeviceFirmwareUpgradeString(PhidgetHandle phid, const char** v) {
    return unsupported(phid, "Phidget_getDeviceFirmwareUpgradeString", v);
}
PhidgetReturnCode Phidget_getDeviceVINTID(PhidgetHandle phid, uint32_t* v) {
    return unsupported(phid, "Phidget_getDeviceVINTID", v);
}
PhidgetReturnCode Phidget_writeFlash(PhidgetHandle phid) { return unsupported(phid, "Phidget_writeFlash", phid); }
PhidgetReturnCode Phidget_reboot(PhidgetHandle phid) { return unsupported(phid, "Phidget_reboot", phid); }
PhidgetReturnCode Phidget_rebootFirmwareUpgrade(PhidgetHandle phid, uint32_t) {
    return unsupported(phid, "Phidget_rebootFirmwareUpgrade", phid);
}
PhidgetReturnCode Phidget_getParent(PhidgetHandle phid, PhidgetHandle* v) { return unsupported(phid, "Phidget_getParent", v); }
PhidgetReturnCode Phidget_getHub(PhidgetHandle phid, PhidgetHandle* v) { return unsupported(phid, "Phidget_getHub", v); }
PhidgetReturnCode Phidget_getHubPortCount(PhidgetHandle phid, int* v) { return unsupported(phid, "Phidget_getHubPortCount", v); }
PhidgetReturnCode Phidget_getHubPortSpeed(PhidgetHandle phid, uint32_t* v) {
    return unsupported(phid, "Phidget_getHubPortSpeed", v);
}
PhidgetReturnCode Phidget_setHubPortSpeed(PhidgetHandle phid, uint32_t) {
    return unsupported(phid, "Phidget_setHubPortSpeed", phid);
}
PhidgetReturnCode Phidget_getMaxHubPortSpeed(PhidgetHandle phid, uint32_t* v) {
    return unsupported(phid, "Phidget_getMaxHubPortSpeed", v);
}
PhidgetReturnCode Phidget_getHubPortSupportsSetSpeed(PhidgetHandle phid, int* v) {
    return unsupported(phid, "Phidget_getHubPortSupportsSetSpeed", v);
}
PhidgetReturnCode Phidget_getHubPortSupportsAutoSetSpeed(PhidgetHandle phid, int* v) {
    return unsupported(phid, "Phidget_getHubPortSupportsAutoSetSpeed", v);
}
PhidgetReturnCode Phidget_getMaxVINTDeviceSpeed(PhidgetHandle phid, uint32_t* v) {
    return unsupported(phid, "Phidget_getMaxVINTDeviceSpeed", v);
}
PhidgetReturnCode Phidget_getVINTDeviceSupportsSetSpeed(PhidgetHandle phid, int* v) {
    return unsupported(phid, "Phidget_getVINTDeviceSupportsSetSpeed", v);
}
PhidgetReturnCode Phidget_getVINTDeviceSupportsAutoSetSpeed(PhidgetHandle phid, int* v) {
    return unsupported(phid, "Phidget_getVINTDeviceSupportsAutoSetSpeed", v);
}

PhidgetReturnCode Phidget_getDeviceChannelCount(PhidgetHandle phid, Phidget_ChannelClass cls, uint32_t* count) {
    if (!count) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    const long long wanted = phidsim::rawEnum(cls);
    return sim().onHandle(phid, -1, "Phidget_getDeviceChannelCount", {std::to_string(wanted)}, true,
                          [&](SimHandle&, SimChannel* ch) {
                              *count = static_cast<uint32_t>(sim().deviceChannelCount(ch->channelSpec, static_cast<int>(wanted)));
                              return EPHIDGET_OK;
                          });
}

PhidgetReturnCode Phidget_setDeviceLabel(PhidgetHandle phid, const char* label) {
    return sim().onHandle(phid, -1, "Phidget_setDeviceLabel", {phidsim::callArg(label)}, false,
                          [&](SimHandle& s, SimChannel*) {
                              s.label = label ? sim().intern(label) : nullptr;
                              s.bound.reset();
                              return EPHIDGET_OK;
                          });
}

PhidgetReturnCode Phidget_writeDeviceLabel(PhidgetHandle phid, const char* label) {
    if (!label) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_writeDeviceLabel", {phidsim::callArg(label)}, true,
                          [&](SimHandle&, SimChannel* ch) {
                              ch->channelSpec.deviceLabel = label;
                              return EPHIDGET_OK;
                          });
}

// Only a remote channel has a server; before attachment the handle's server name (none).
PhidgetReturnCode Phidget_getServerName(PhidgetHandle phid, const char** name) {
    if (!name) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, "Phidget_getServerName", {}, false, [&](SimHandle& s, SimChannel* ch) {
        if (ch) *name = ch->server.empty() ? nullptr : sim().intern(ch->server);
        else *name = s.serverName;
        return EPHIDGET_OK;
    });
}

PhidgetReturnCode Phidget_setServerName(PhidgetHandle phid, const char* name) {
    return sim().onHandle(phid, -1, "Phidget_setServerName", {phidsim::callArg(name)}, false,
                          [&](SimHandle& s, SimChannel*) {
                              s.serverName = name ? sim().intern(name) : nullptr;
                              return EPHIDGET_OK;
                          });
}

namespace {
PhidgetReturnCode serverText(PhidgetHandle phid, const char* function, const char** out) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        if (ch->server.empty()) return EPHIDGET_UNSUPPORTED;
        *out = sim().intern(ch->server);
        return EPHIDGET_OK;
    });
}
PhidgetReturnCode versionPair(PhidgetHandle phid, const char* function, int* major, int* minor) {
    if (!major || !minor) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    return sim().onHandle(phid, -1, function, {}, true, [&](SimHandle&, SimChannel* ch) {
        if (ch->server.empty()) return EPHIDGET_UNSUPPORTED;
        *major = 2;
        *minor = 4;
        return EPHIDGET_OK;
    });
}
}  // namespace

PhidgetReturnCode Phidget_getServerHostname(PhidgetHandle phid, const char** v) {
    return serverText(phid, "Phidget_getServerHostname", v);
}
PhidgetReturnCode Phidget_getServerPeerName(PhidgetHandle phid, const char** v) {
    return serverText(phid, "Phidget_getServerPeerName", v);
}
PhidgetReturnCode Phidget_getServerUniqueName(PhidgetHandle phid, const char** v) {
    return serverText(phid, "Phidget_getServerUniqueName", v);
}
PhidgetReturnCode Phidget_getServerVersion(PhidgetHandle phid, int* major, int* minor) {
    return versionPair(phid, "Phidget_getServerVersion", major, minor);
}
PhidgetReturnCode Phidget_getClientVersion(PhidgetHandle phid, int* major, int* minor) {
    return versionPair(phid, "Phidget_getClientVersion", major, minor);
}

// The generic data interval and rate: the channel class's own property, 20 for a class
// without one.
namespace {
template <class T>
PhidgetReturnCode genericGet(PhidgetHandle phid, const char* function, const char* property, T* out) {
    if (!out) return phidsim::Simulator::noteResult(EPHIDGET_INVALIDARG);
    std::string text;
    if (PhidgetReturnCode rc = sim().getProperty(phid, -1, function, property, text, true)) return rc;
    T value{};
    if (!phidsim::decodeValue(text, value)) return phidsim::Simulator::noteResult(EPHIDGET_UNEXPECTED);
    *out = value;
    return EPHIDGET_OK;
}
template <class T>
PhidgetReturnCode genericSet(PhidgetHandle phid, const char* function, const char* property, T value) {
    return sim().setProperty(phid, -1, function, property, phidsim::callArgOf(value), phidsim::encodeValue(value),
                             static_cast<double>(value), true, true);
}
}  // namespace

PhidgetReturnCode Phidget_getDataInterval(PhidgetHandle phid, uint32_t* v) {
    return genericGet(phid, "Phidget_getDataInterval", "DataInterval", v);
}
PhidgetReturnCode Phidget_setDataInterval(PhidgetHandle phid, uint32_t v) {
    return genericSet(phid, "Phidget_setDataInterval", "DataInterval", v);
}
PhidgetReturnCode Phidget_getMinDataInterval(PhidgetHandle phid, uint32_t* v) {
    return genericGet(phid, "Phidget_getMinDataInterval", "MinDataInterval", v);
}
PhidgetReturnCode Phidget_getMaxDataInterval(PhidgetHandle phid, uint32_t* v) {
    return genericGet(phid, "Phidget_getMaxDataInterval", "MaxDataInterval", v);
}
PhidgetReturnCode Phidget_getDataRate(PhidgetHandle phid, double* v) {
    return genericGet(phid, "Phidget_getDataRate", "DataRate", v);
}
PhidgetReturnCode Phidget_setDataRate(PhidgetHandle phid, double v) {
    return genericSet(phid, "Phidget_setDataRate", "DataRate", v);
}
PhidgetReturnCode Phidget_getMinDataRate(PhidgetHandle phid, double* v) {
    return genericGet(phid, "Phidget_getMinDataRate", "MinDataRate", v);
}
PhidgetReturnCode Phidget_getMaxDataRate(PhidgetHandle phid, double* v) {
    return genericGet(phid, "Phidget_getMaxDataRate", "MaxDataRate", v);
}

// Channel events: attach and detach reach the handle; the simulator raises no error or
// property-change events.
PhidgetReturnCode Phidget_setOnAttachHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx) {
    return sim().setHandler(phid, -1, "Phidget_setOnAttachHandler", "Attach", fptr, ctx);
}
PhidgetReturnCode Phidget_setOnDetachHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx) {
    return sim().setHandler(phid, -1, "Phidget_setOnDetachHandler", "Detach", fptr, ctx);
}
PhidgetReturnCode Phidget_setOnErrorHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx) {
    return sim().setHandler(phid, -1, "Phidget_setOnErrorHandler", "Error", fptr, ctx);
}
PhidgetReturnCode Phidget_setOnPropertyChangeHandler(PhidgetHandle phid, phidsim::AnyFn fptr, void* ctx) {
    return sim().setHandler(phid, -1, "Phidget_setOnPropertyChangeHandler", "PropertyChange", fptr, ctx);
}
