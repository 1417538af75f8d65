// The registry of calculation functions and script steps: one table row per function and its
// script step, registered at initialisation and withdrawn at shutdown.
#pragma once

#include "host/plugin_ids.h"

#include <fmx/fmx.h>

#include <span>
#include <string>

// One calculation function and the script step with the same number. The registered name is
// the prototype up to its first "("; an empty step definition means no script step.
struct PluginFunction {
    fmx::int16 id;
    const char* prototype;
    fmx::int16 minArgs;
    fmx::int16 maxArgs;  // -1: no upper limit
    fmx::ExtPluginType implementation;
    const char* stepName;
    const char* stepDefinition;
};

// Every row, in registration order (ascending id).
std::span<const PluginFunction> PluginFunctions();

// Registers every pair for a host of this SDK version; on a refusal withdraws what it
// registered and returns false.
bool RegisterExternalFunctions(int hostSdkVersion);
// Withdraws every function and step, last first; the host's answers are ignored.
void UnRegisterExternalFunctions();

fmx::errcode RegisterExternalFunction(fmx::int16 id, fmx::int16 minArgs, fmx::int16 maxArgs, fmx::uint32 flags,
                                      fmx::ExtPluginType implementation);
fmx::errcode UnRegisterExternalFunction(fmx::int16 id);
// 0 without asking the host when the SDK is older than 57 or the name or definition is empty.
fmx::errcode RegisterCustomScriptStep(int hostSdkVersion, fmx::int16 stepId, const std::string& name,
                                      const std::string& definition, const std::string& description,
                                      fmx::ExtPluginType implementation);
fmx::errcode UnregisterCustomScriptStep(fmx::int16 stepId);

// The prototype of function (stringId - 100), or only its name with `nameOnly`; string ids
// 111-113 give an empty text, any other unknown id "ERROR".
void Do_GetString(fmx::uint32 stringId, fmx::Text& out, bool nameOnly);
