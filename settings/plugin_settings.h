// The plugin's three settings, read once from config.json while it loads.
#pragma once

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
