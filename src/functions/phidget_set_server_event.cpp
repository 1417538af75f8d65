// Phidget_SetServerEvent: registered so solutions that call it get a clear answer; the work
// behind it is not provided, so it always reports -4 "Not Implemented".
#include "functions/calc_boundary.h"
#include "functions/functions.h"

fmx::errcode Phidget_SetServerEvent(short funcId, const fmx::ExprEnv& e, const fmx::DataVect& a, fmx::Data& r) {
    return orvanta::CalcBoundary(funcId, e, a, r, orvanta::ReportNotImplemented);
}
