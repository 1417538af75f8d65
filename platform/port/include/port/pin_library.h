// Keeping a library loaded for the life of the process. The device library runs threads of its
// own, which may outlive the plug-in that loaded it: unloaded with the plug-in, their code would
// be unmapped under them.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta::port {

// Pins a loaded library in the process: it is never unloaded, whoever lets go of it. Linux
// finds it by `address`, a function of it; Windows by its module name `windowsName`, since there
// the address of an imported function may be a stub in the importing module. False when it is
// not loaded or cannot be pinned.
inline bool PinLibrary([[maybe_unused]] const void* address, [[maybe_unused]] const wchar_t* windowsName) {
#if defined(_WIN32)
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, windowsName, &module) != 0;
#else
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    // Already loaded: RTLD_NOLOAD only marks it, and the reference taken here is never returned.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
#endif
}

}  // namespace orvanta::port
