#include "entry/lifecycle.h"

#include "host/call_gate.h"
#include "host/plugin_globals.h"
#include "entry/registration.h"
#include "host/supp_func.h"
#include "host/version.h"
#include "entry/registry_instance.h"
#include "registry/manager.h"

#include <port/pin_library.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// How long shutdown waits for calculations in flight. Gateway requests fail at once by then, so
// only a device that does not answer its library holds one this long.
constexpr std::chrono::milliseconds kShutdownDrain{5000};

// The host SDK versions this plug-in knows how to talk to.
constexpr fmx::uint16 kMinHostSdkVersion = 50;
constexpr fmx::uint16 kMaxHostSdkVersion = 255;

void setAnswer(FMX_ExternCallStruct& pb, fmx::int32 answer) {
    pb.result = static_cast<fmx::ptrtype>(static_cast<std::intptr_t>(answer));
}

// Whether the diagnostics said that idle calls off the main thread hold scripts back; said once
// each time the plug-in is enabled.
std::atomic<bool> gUnsafeIdleReported{false};

fmx::int32 Initialise(const FMX_ExternCallStruct& pb) {
    const auto sdkVersion = static_cast<fmx::uint16>(pb.extnVersion);
    if (sdkVersion < kMinHostSdkVersion || sdkVersion > kMaxHostSdkVersion) return kBadExtnVersion;
    if (!Startup(reinterpret_cast<const fmx::unichar16*>(pb.parm2))) return kDoNotEnable;
    if (!RegisterExternalFunctions(sdkVersion)) {
        Shutdown();
        return kDoNotEnable;
    }
    gUnsafeIdleReported = false;
    gPlugInInitialized = true;
    return kPluginExtnVersion;
}


void Idle(const FMX_ExternCallStruct& pb) {
    if (!gPlugInInitialized) return;
    // Shutdown waits for an idle call in flight: a script it starts is one from before.
    const orvanta::CallGate::Pass pass(orvanta::calls());
    if (!pass) return;
    const fmx::uchar level = pb.parm1;
    const auto session = static_cast<fmx::uint64>(pb.parm2);
    if (level == kFMXT_Unsafe) return UnsafeIdle();
    if (pb.unsafeCalls) {
        // Scripts may be started only from the host's main thread: they wait for a call from it.
        if (orvanta::TheRegistry().ScriptQueueSize() > 0 && !gUnsafeIdleReported.exchange(true))
            std::fprintf(stderr, "[DEBUG] idle calls off the main thread: queued scripts wait for one on it\n");
        return;
    }
    if (level == kFMXT_UserIdle)
        SafeIdle(pb, session);
    else
        SemiSafeIdle(pb, level, session);
}

void ShutdownPlugin() {
    // Cleared first: an idle call that arrives from here on runs nothing.
    gPlugInInitialized = false;
    UnRegisterExternalFunctions();
    Shutdown();
}

void RunPreferences() {
    if (gPrefsOpen) return;
    gPrefsOpen = true;
    struct Reopen {
        ~Reopen() { gPrefsOpen = false; }
    } reopen;  // cleared on every path, or the command would stay dead for good
    Preferences();
}

void GetString(const FMX_ExternCallStruct& pb) {
    auto* buffer = reinterpret_cast<fmx::unichar16*>(pb.result);
    if (!buffer) return;
    const auto capacity = static_cast<fmx::uint32>(std::min<fmx::ptrtype>(pb.parm3, UINT32_MAX));
    switch (pb.parm1) {
    case kFMXT_NameStr:
        ReadString(buffer, capacity, kReadStringName);
        break;
    case kFMXT_HelpURLStr:
        // No help pages: an empty text, so the host adds no link.
        if (capacity > 0) buffer[0] = 0;
        break;
    case kFMXT_AppConfigStr: {
        // Filled in a zeroed copy and copied whole, so the rest of the host's buffer is zeroed.
        std::vector<fmx::unichar16> temp(capacity, 0);
        ReadString(temp.data(), capacity, kReadStringDescription);
        std::copy(temp.begin(), temp.end(), buffer);
        break;
    }
    case kFMXT_OptionsStr: {
        // The options and their terminating zero; never more than the host said it holds.
        constexpr fmx::uint32 kUnits = sizeof(kPluginOptions) / sizeof(kPluginOptions[0]);
        std::copy_n(kPluginOptions, std::min(kUnits, capacity), buffer);
        break;
    }
    default:
        break;
    }
}

std::string DescriptionText() {
    // The "\n" pairs are literal backslash-n characters, as the host's plug-in list shows them.
    return std::string("Orvanta allows your FileMaker Pro databases to control various types of Phidgets.") +
           "\\n\\n" + "Version " + orvanta::version::kVersionText + " (build " +
           std::to_string(orvanta::version::kBuild) + ")";
}

}  // namespace

void HandleExternCall(FMX_ExternCallPtr pb) noexcept {
    if (!pb) return;
    try {
        switch (pb->whichCall) {
        case kFMXT_Init:
            setAnswer(*pb, Initialise(*pb));
            break;
        case kFMXT_Idle:
            Idle(*pb);
            break;
        case kFMXT_SessionShutdown:
            SessionShutdown(static_cast<fmx::uint64>(pb->parm2));
            break;
        case kFMXT_FileShutdown:
            FileShutdown(static_cast<fmx::uint64>(pb->parm2), static_cast<fmx::uint64>(pb->parm3));
            break;
        case kFMXT_SchemaChange:
            break;  // nothing here depends on a file's schema
        case kFMXT_Shutdown:
            ShutdownPlugin();
            break;
        case kFMXT_DoAppPreferences:
            RunPreferences();
            break;
        case kFMXT_GetString:
            GetString(*pb);
            break;
        default:
            break;
        }
    } catch (...) {
        // Nothing may unwind into the host. A failed initialisation leaves the plug-in off
        // (registration has already withdrawn what it did).
        if (pb->whichCall == kFMXT_Init) setAnswer(*pb, kDoNotEnable);
    }
}

bool Startup(const fmx::unichar16* /*hostVersion*/) {
    // The device library runs threads of its own, which it may not end when the plug-in lets go
    // of it: it stays loaded for the life of the process, so their code is never unmapped.
    static const bool pinned = orvanta::port::PinLibrary(reinterpret_cast<const void*>(&Phidget_getLibraryVersion),
                                                         L"phidget22.dll");
    if (!pinned) std::fprintf(stderr, "[DEBUG] the device library could not be kept loaded\n");
    orvanta::TheRegistry().Start();
    orvanta::calls().open();
    return true;
}

// After this, the host may unload the plug-in at once, and unloading must wait for nothing:
// calculations in flight end or are refused, and every thread the registry runs ends here. The
// registry object itself stays, with its settings and network servers, for the next enable.
void Shutdown() {
    orvanta::calls().close();
    Manager* manager = &orvanta::TheRegistry();
    // Gateway requests in flight fail at once, so the calculations waiting on them end soon.
    manager->StopAccepting();
    if (!orvanta::calls().drain(kShutdownDrain))
        std::fprintf(stderr, "[DEBUG] shutdown: %d calculations still running\n", orvanta::calls().inFlight());
    manager->Stop();
}

void Preferences() {}

void SafeIdle(const FMX_ExternCallStruct& call, fmx::uint64 session) {
    orvanta::TheRegistry().PerformAndRemoveFirstScriptInQueue(call, session);
}

void SemiSafeIdle(const FMX_ExternCallStruct& call, fmx::uchar level, fmx::uint64 session) {
    if (level == kFMXT_UserNotIdle) SafeIdle(call, session);
}

void SessionShutdown(fmx::uint64 session) {
    ReleaseLastError(session);
    orvanta::TheRegistry().ReleaseSession(session);
}

void FileShutdown(fmx::uint64 session, fmx::uint64 fileId) { orvanta::TheRegistry().ReleaseFile(session, fileId); }

void UnsafeIdle() {}

void ReadString(fmx::unichar16* buffer, fmx::uint32 capacity, int kind) {
    std::string text;
    switch (kind) {
    case kReadStringName:
        text = orvanta::version::kProductName;
        break;
    case kReadStringDescription:
        text = DescriptionText();
        break;
    default:
        return;
    }
    fmx::TextUniquePtr hostText;
    hostText->Assign(text.c_str(), fmx::Text::kEncoding_UTF8);
    const fmx::uint32 units = std::min(hostText->GetSize(), capacity);
    if (units > 0) hostText->GetUnicode(buffer, 0, units);
    if (units < capacity) buffer[units] = 0;
}
