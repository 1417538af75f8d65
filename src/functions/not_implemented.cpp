// Calculation functions whose work is not provided yet: each reports -4 "Not Implemented".
#include "functions/calc_boundary.h"
#include "functions/functions.h"

using orvanta::CalcBoundary;
using orvanta::ReportNotImplemented;

fmx::errcode Phidget_Connect(short, const fmx::ExprEnv& e, const fmx::DataVect& a, fmx::Data& r) {
    return CalcBoundary(e, a, r, ReportNotImplemented);
}
fmx::errcode Phidget_Disconnect(short, const fmx::ExprEnv& e, const fmx::DataVect& a, fmx::Data& r) {
    return CalcBoundary(e, a, r, ReportNotImplemented);
}
