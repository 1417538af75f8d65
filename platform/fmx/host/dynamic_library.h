// Loading a library by path and finding its symbols: dlopen on POSIX systems, LoadLibrary on
// Windows. A library loaded by name on Windows binds to one of that name already loaded, so a
// library preloaded from a chosen folder (the simulator or the vendor's phidget22.dll) is the
// one a plug-in loaded afterwards uses.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fmxhost::dynlib {

#if defined(_WIN32)
inline std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

inline std::string lastError() {
    return "error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

// `global` and `pinned` have no Windows meaning beyond what the loader does anyway: symbols are
// always found per module, and a pinned library is simply never freed.
inline void* open(const std::string& path, bool /*global*/, bool pinned) {
    HMODULE m = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m && pinned) {
        HMODULE pin = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, widen(path).c_str(), &pin);
    }
    return reinterpret_cast<void*>(m);
}

inline void close(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

inline void* symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}

// The running program itself (the console exports nothing, so this finds what it links).
inline void* global(const char* name) {
    for (const char* module : {static_cast<const char*>(nullptr), "FMWrapper.dll"})
        if (HMODULE m = GetModuleHandleA(module))
            if (void* p = reinterpret_cast<void*>(GetProcAddress(m, name))) return p;
    return nullptr;
}
#else
inline std::string lastError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

inline void* open(const std::string& path, bool global, bool pinned) {
    return dlopen(path.c_str(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL) | (pinned ? RTLD_NODELETE : 0));
}

inline void close(void* handle) { dlclose(handle); }

inline void* symbol(void* handle, const char* name) { return dlsym(handle, name); }

inline void* global(const char* name) { return dlsym(RTLD_DEFAULT, name); }
#endif

}  // namespace fmxhost::dynlib
