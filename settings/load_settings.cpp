#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/tools.h"
#include "settings/plugin_settings.h"

void LoadSettings() {
    const std::string path = AsaApi::Tools::GetCurrentDir() + "/ArkApi/Plugins/Scalewash/config.json";
    // The host's directory is UTF-8 text, so the path is opened as UTF-8 on
    // every platform (as wide text on Windows, never in the ANSI code page).
    const std::filesystem::path file_path(std::u8string(path.begin(), path.end()));
    // Only a regular file is a settings file: a directory, a FIFO or a
    // device cannot be opened as one (a FIFO would block the load for ever).
    std::error_code not_a_file;
    std::ifstream file;
    if (std::filesystem::is_regular_file(file_path, not_a_file)) file.open(file_path);
    if (!file.is_open()) {
        PluginSettings.require_admin = true;
        return;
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
}
