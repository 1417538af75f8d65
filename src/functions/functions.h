// The plug-in's calculation functions, with the host's calculation-function signature. Each is
// registered as a function and, where it has one, as the script step with the same number.
#pragma once

#include <fmx/fmx.h>

fmx::errcode Phidget_Version(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                             fmx::Data& result);
fmx::errcode Phidget_Read(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                          fmx::Data& result);
fmx::errcode Phidget_Write(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                           fmx::Data& result);
fmx::errcode Phidget_SetScriptEvent(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                                    fmx::Data& result);
// Takes one to three arguments: a selector word, a device and an index, which is 0 when omitted.
// Words that need no channel answer before the lookup. For the others an empty channel list fails
// with EPHIDGET_NODEV before the word itself is judged, so an unknown word for a device without
// channels reports the missing device, not a wrong parameter.
fmx::errcode Phidget_Get(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                         fmx::Data& result);
fmx::errcode Phidget_Set(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                         fmx::Data& result);
// The definition ignores funcId and passes the rest to CalcBoundary with ReportNotImplemented as
// the work, just as Phidget_Disconnect does.
fmx::errcode Phidget_Connect(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                             fmx::Data& result);
fmx::errcode Phidget_Disconnect(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                                fmx::Data& result);
fmx::errcode Phidget_SetServerEvent(short funcId, const fmx::ExprEnv& environment, const fmx::DataVect& arguments,
                                    fmx::Data& result);
