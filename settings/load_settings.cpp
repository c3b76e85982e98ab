#include "settings/load_settings.h"

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/tools.h"
#include "settings/plugin_settings.h"
#include "settings/settings_file.h"

std::optional<std::string> LoadSettings() {
    const std::string path = AsaApi::Tools::GetCurrentDir() + "/ArkApi/Plugins/Scalewash/config.json";
    std::ifstream file;
    std::string full_path = OpenSettingsFile(path, file);
    if (!file.is_open()) {
        PluginSettings.require_admin = true;
        return full_path;
    }

    // The whole first value is read before any member is looked at;
    // whatever follows it is never examined.
    nlohmann::json document;
    file >> document;
    file.close();

    // Member access on the modifiable document: a missing member becomes
    // null, so an absent "RequireAdmin" fails as "but is null".
    PluginSettings.require_admin = document["Scalewash"]["RequireAdmin"].get<bool>();
    PluginSettings.require_permission = document["Scalewash"].value("RequirePermission", false);

    const std::string command = document["Scalewash"].value("Command", "/sdc");
    // The constructor reads up to the first zero unit, which cuts the text
    // at an escaped zero character.
    FString text(AsaApi::Tools::Utf8Decode(command).c_str());
    PluginSettings.command_text = std::move(text);
    return std::nullopt;
}
