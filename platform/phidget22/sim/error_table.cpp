#include "error_table.h"

#include <phidget22.h>

namespace phidsim {
namespace {

struct ErrorText {
    int code;
    const char* text;
};

// Taken from the vendor's libphidget22 1.26 (Phidget_getErrorDescription for 0..70).
constexpr ErrorText kErrorTexts[] = {
    {EPHIDGET_OK, "Success"},
    {EPHIDGET_PERM, "Not Permitted"},
    {EPHIDGET_NOENT, "No Such Entity"},
    {EPHIDGET_TIMEOUT, "Timed Out"},
    {EPHIDGET_INTERRUPTED, "Op Interrupted"},
    {EPHIDGET_IO, "IO Issue"},
    {EPHIDGET_NOMEMORY, "Memory Issue"},
    {EPHIDGET_ACCESS, "Access (Permission) Issue"},
    {EPHIDGET_FAULT, "Address Issue"},
    {EPHIDGET_BUSY, "Resource Busy"},
    {EPHIDGET_EXIST, "Object Exists"},
    {EPHIDGET_NOTDIR, "Object is not a directory"},
    {EPHIDGET_ISDIR, "Object is a directory"},
    {EPHIDGET_INVALID, "Invalid"},
    {EPHIDGET_NFILE, "Too many open files in system"},
    {EPHIDGET_MFILE, "Too many open files"},
    {EPHIDGET_NOSPC, "Not enough space"},
    {EPHIDGET_FBIG, "File too Big"},
    {EPHIDGET_ROFS, "Read Only Filesystem"},
    {EPHIDGET_RO, "Read Only Object"},
    {EPHIDGET_UNSUPPORTED, "Operation Not Supported"},
    {EPHIDGET_INVALIDARG, "Invalid Argument"},
    {EPHIDGET_AGAIN, "Try again"},
    {EPHIDGET_NOTEMPTY, "Not Empty"},
    {EPHIDGET_DUPLICATE, "Duplicate"},
    {EPHIDGET_UNEXPECTED, "Unexpected Error"},
    {EPHIDGET_EOF, "End of File"},
    {EPHIDGET_CONNREF, "Connection Refused"},
    {EPHIDGET_BADPASSWORD, "Bad Credential"},
    {EPHIDGET_NODEV, "No Such Device"},
    {EPHIDGET_PIPE, "Broken Pipe"},
    {EPHIDGET_RESOLV, "Name Resolution Failure"},
    {EPHIDGET_NETUNAVAIL, "Network Unavailable"},
    {EPHIDGET_CONNRESET, "Connection Reset"},
    {EPHIDGET_HOSTUNREACH, "No route to host"},
    {EPHIDGET_WRONGDEVICE, "Wrong Device"},
    {EPHIDGET_UNKNOWNVAL, "Unknown or Invalid Value"},
    {EPHIDGET_NOTATTACHED, "Device not Attached"},
    {EPHIDGET_INVALIDPACKET, "Invalid or Unexpected Packet"},
    {EPHIDGET_2BIG, "Argument List Too Long"},
    {EPHIDGET_BADVERSION, "Bad Version"},
    {EPHIDGET_CLOSED, "Closed"},
    {EPHIDGET_NOTCONFIGURED, "Not Configured"},
    {EPHIDGET_KEEPALIVE, "Keep Alive Failure"},
    {EPHIDGET_FAILSAFE, "Failsafe Triggered"},
    {EPHIDGET_UNKNOWNVALHIGH, "Invalid Value - Too High"},
    {EPHIDGET_UNKNOWNVALLOW, "Invalid Value - Too Low"},
    {EPHIDGET_BADPOWER, "Bad Power Supply"},
    {EPHIDGET_POWERCYCLE, "Power Cycle Required"},
    {EPHIDGET_HALLSENSOR, "Hall Sensor Error"},
    {EPHIDGET_BADCURRENT, "Bad Current Readings"},
    {EPHIDGET_BADCONNECTION, "Bad Connection"},
    {EPHIDGET_NACK, "NACK"},
    {EPHIDGET_REJECTED, "Rejected"},
};

}  // namespace

const char* errorDescription(int code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return "Invalid return code";
}

}  // namespace phidsim
