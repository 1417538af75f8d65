// The host's plug-in interface from a real plug-in SDK folder (ORVANTA_FM_SDK): the build puts
// this folder ahead of our stand-in's headers, so everything that includes <fmx/fmx.h> is
// compiled against the SDK's own declarations. The SDK's folder is a system include folder,
// so its headers' warnings do not fail our build.
#pragma once

#if defined(_WIN32) && !defined(_MSC_VER)
// The Windows host is an MSVC build, and the SDK's headers give it its types (64-bit integers
// and pointer-sized fields, the 16-bit unused id) only in their MSVC branch; their GCC branch
// would lay the extern-call record out in 54 bytes instead of 72. So MinGW reads them as MSVC
// would: the system headers they include come first, and only the SDK's own headers see the
// MSVC mark (their macros still come from their GCC branch, which they test first).
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#define _MSC_VER 1800
#define ORVANTA_SDK_AS_MSVC
#endif

#include <FMWrapper/FMXExtern.h>
#include <FMWrapper/FMXTypes.h>
#include <FMWrapper/FMXText.h>
#include <FMWrapper/FMXData.h>
#include <FMWrapper/FMXCalcEngine.h>
#include <FMWrapper/FMXFixPt.h>

#if defined(ORVANTA_SDK_AS_MSVC)
#undef _MSC_VER
#undef ORVANTA_SDK_AS_MSVC
#endif
