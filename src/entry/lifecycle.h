// The plug-in's lifecycle: what the entry point dispatches each host message to.
#pragma once

#include <fmx/fmx.h>

// Handles one host message. Catches everything: nothing unwinds into the host. The exported
// FMExternCallProc only forwards here, so tests drive the lifecycle without loading the module.
void HandleExternCall(FMX_ExternCallPtr pb) noexcept;

bool Startup(const fmx::unichar16* hostVersion);
void Shutdown();
void Preferences();
// `session` is the idle call's session: its queued scripts are the ones that may run (0: any).
// A script starts through `call`, the idle call's own record.
void SafeIdle(const FMX_ExternCallStruct& call, fmx::uint64 session = 0);
void SemiSafeIdle(const FMX_ExternCallStruct& call, fmx::uchar level, fmx::uint64 session = 0);
void UnsafeIdle();
// A host session ended: its last error, script events and queued scripts go.
void SessionShutdown(fmx::uint64 session);
// A file closed in a session: that file's script events and queued scripts of the session go.
void FileShutdown(fmx::uint64 session, fmx::uint64 fileId);

// Texts the host asks for by string request.
enum ReadStringKind { kReadStringName = 1, kReadStringDescription = 2 };
// Copies the text of `kind` as UTF-16 into `buffer`, at most `capacity` code units, and a
// terminating zero when there is room for it (a host's buffer is not cleared beforehand). Any
// other kind writes nothing.
void ReadString(fmx::unichar16* buffer, fmx::uint32 capacity, int kind);

// The interface version this plug-in answers initialise with, whatever the host's headers say
// their own is.
inline constexpr fmx::int32 kPluginExtnVersion = 65;

// The four-character plug-in id followed by the host's option flags; the 10th character asks
// for the session and file shutdown messages, so that what a session leaves behind is released.
inline constexpr char16_t kPluginOptions[] = u"Qzrm1YnYYYn";
