// The channel functions whose shape the interface table does not cover: the asynchronous
// digital output write, display text, RFID tag read and write, magnetometer corrections.
#include "channel_effects.h"
#include "simulator.h"
#include "value_codec.h"

#include <phidget22.h>

#include <cstring>

namespace {

using phidsim::callArg;
using phidsim::SimChannel;
using phidsim::SimHandle;

phidsim::Simulator& sim() { return phidsim::Simulator::instance(); }

std::vector<std::string> correctionArgs(std::initializer_list<double> values) {
    std::vector<std::string> args;
    for (double v : values) args.push_back(callArg(v));
    return args;
}

PhidgetReturnCode setCorrection(const void* ch, int cls, const char* function, std::initializer_list<double> values) {
    return sim().onHandle(ch, cls, function, correctionArgs(values), true, [&](SimHandle&, SimChannel* c) {
        std::vector<std::string> stored;
        for (double v : values) stored.push_back(phidsim::encodeDouble(v));
        c->props["CorrectionParameters"] = phidsim::joinList(stored);
        return EPHIDGET_OK;
    });
}

}  // namespace

// As the vendor's library: no result; every outcome, refusals included, reaches the
// completion callback.
void PhidgetDigitalOutput_setState_async(PhidgetDigitalOutputHandle ch, int state, Phidget_AsyncCallback fptr,
                                         void* ctx) {
    sim().onHandleAsync(ch, PHIDCHCLASS_DIGITALOUTPUT, "PhidgetDigitalOutput_setState_async",
                        {std::to_string(state)}, fptr, ctx, [&](SimHandle&, SimChannel* c) {
                            if (!c) return EPHIDGET_NOTATTACHED;
                            if (state != 0 && state != 1) return EPHIDGET_INVALIDARG;
                            c->props["State"] = std::to_string(state);
                            return EPHIDGET_OK;
                        });
}

PhidgetReturnCode PhidgetLCD_writeText(PhidgetLCDHandle ch, PhidgetLCD_Font font, int xPosition, int yPosition,
                                       const char* text) {
    const long long f = phidsim::rawEnum(font);
    return sim().onHandle(
        ch, PHIDCHCLASS_LCD, "PhidgetLCD_writeText",
        {std::to_string(f), std::to_string(xPosition), std::to_string(yPosition), callArg(text)}, true,
        [&](SimHandle&, SimChannel* c) {
            if (!text || f < FONT_User1 || f > FONT_6x12) return EPHIDGET_INVALIDARG;
            return static_cast<PhidgetReturnCode>(phidsim::writeText(*c, xPosition, yPosition, text));
        });
}

PhidgetReturnCode PhidgetRFID_getLastTag(PhidgetRFIDHandle ch, char* tagString, size_t tagStringLen,
                                         PhidgetRFID_Protocol* protocol) {
    if (!tagString || !protocol) return EPHIDGET_INVALIDARG;
    return sim().onHandle(ch, PHIDCHCLASS_RFID, "PhidgetRFID_getLastTag", {std::to_string(tagStringLen)}, true,
                          [&](SimHandle&, SimChannel* c) {
                              auto tag = c->props.find("LastTag");
                              if (tag == c->props.end()) return EPHIDGET_UNKNOWNVAL;
                              if (tagStringLen == 0) return EPHIDGET_NOSPC;
                              int proto = PROTOCOL_EM4100;
                              auto p = c->props.find("LastTagProtocol");
                              if (p != c->props.end()) phidsim::parseInteger(p->second, proto);
                              phidsim::storeEnum(protocol, proto);
                              // Never more than the buffer holds, always terminated.
                              const std::string& text = tag->second;
                              const std::size_t n = std::min(text.size(), tagStringLen - 1);
                              std::memcpy(tagString, text.data(), n);
                              tagString[n] = '\0';
                              return n < text.size() ? EPHIDGET_NOSPC : EPHIDGET_OK;
                          });
}

PhidgetReturnCode PhidgetRFID_write(PhidgetRFIDHandle ch, const char* tagString, PhidgetRFID_Protocol protocol,
                                    int lockTag) {
    const long long proto = phidsim::rawEnum(protocol);
    return sim().onHandle(ch, PHIDCHCLASS_RFID, "PhidgetRFID_write",
                          {callArg(tagString), std::to_string(proto), std::to_string(lockTag)}, true,
                          [&](SimHandle&, SimChannel* c) {
                              if (!tagString || proto < PROTOCOL_EM4100 || proto > PROTOCOL_PHIDGETS)
                                  return EPHIDGET_INVALIDARG;
                              c->props["LastTag"] = tagString;
                              c->props["LastTagProtocol"] = std::to_string(proto);
                              c->props["TagPresent"] = "1";
                              return EPHIDGET_OK;
                          });
}

PhidgetReturnCode PhidgetMagnetometer_setCorrectionParameters(PhidgetMagnetometerHandle ch, double magneticField,
                                                              double offset0, double offset1, double offset2,
                                                              double gain0, double gain1, double gain2, double T0,
                                                              double T1, double T2, double T3, double T4, double T5) {
    return setCorrection(ch, PHIDCHCLASS_MAGNETOMETER, "PhidgetMagnetometer_setCorrectionParameters",
                         {magneticField, offset0, offset1, offset2, gain0, gain1, gain2, T0, T1, T2, T3, T4, T5});
}

PhidgetReturnCode PhidgetSpatial_setMagnetometerCorrectionParameters(PhidgetSpatialHandle ch, double magneticField,
                                                                     double offset0, double offset1, double offset2,
                                                                     double gain0, double gain1, double gain2,
                                                                     double T0, double T1, double T2, double T3,
                                                                     double T4, double T5) {
    return setCorrection(ch, PHIDCHCLASS_SPATIAL, "PhidgetSpatial_setMagnetometerCorrectionParameters",
                         {magneticField, offset0, offset1, offset2, gain0, gain1, gain2, T0, T1, T2, T3, T4, T5});
}
