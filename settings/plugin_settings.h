// The plugin's three settings, read once from config.json while it loads.
#pragma once

#include <optional>
#include <string>

#include "host/strings.h"

struct PluginSettingsRecord {
    bool require_admin = false;
    bool require_permission = false;
    // Owns its storage; returned to the host allocator when a new text is
    // assigned and at module teardown.
    FString command_text;
};

// Written only by LoadSettings during load; only read afterwards.
extern PluginSettingsRecord PluginSettings;

// Hands the command text's storage to a holder that is never destroyed,
// leaving command_text empty: the module's teardown then frees nothing
// through the host allocator. For the process's end, when the system
// reclaims the storage with everything else.
void LeaveCommandTextToTheSystem();

// Reads "<current dir>/ArkApi/Plugins/Scalewash/config.json" into
// PluginSettings. A file that cannot be opened switches the admin gate on and
// is no error: the result is then its full path, as shown to the operator
// (OpenSettingsFile); none when the file was read. The JSON library's errors
// pass to the caller, leaving the settings read before the error assigned.
std::optional<std::string> LoadSettings();
