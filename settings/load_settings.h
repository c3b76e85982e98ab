// Reading config.json into PluginSettings.
#pragma once

#include <optional>
#include <string>

// Reads "<current dir>/ArkApi/Plugins/Scalewash/config.json" into
// PluginSettings. A file that cannot be opened switches the admin gate on and
// is no error: the result is then its full path, as shown to the operator
// (OpenSettingsFile); none when the file was read. The JSON library's errors
// pass to the caller, leaving the settings read before the error assigned.
std::optional<std::string> LoadSettings();
