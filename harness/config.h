// The plugin's config as the test side writes it, and the game directory it
// lies in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// The three settings of config.json; no command leaves "Command" out.
struct Settings {
    bool require_admin = false;
    bool require_permission = false;
    std::optional<std::string> command = "/sdc";
    bool operator==(const Settings&) const = default;
};
// config.json with the settings, as JSON text.
std::string ConfigText(const Settings& settings);
// The same from the settings one by one; a null command leaves "Command" out.
std::string Config(bool require_admin, bool require_permission, const char* command = "/sdc");

// A fresh, empty game directory in the system's temporary folder, its name
// made of the process id (programs run in parallel) and label, with the
// plugin's folder made. The caller removes it.
std::filesystem::path NewGameDir(const std::filesystem::path& label);
// Removes the game directory and everything in it, paths beyond Windows'
// usual 260 units included; false when anything of it is left.
bool RemoveGameDir(const std::filesystem::path& game_dir);
// Where config.json lies under the game directory.
std::filesystem::path ConfigFile(const std::filesystem::path& game_dir);
// Writes config.json under the game directory as the exact bytes given.
void WriteConfigFile(const std::filesystem::path& game_dir, const std::string& text);

}  // namespace testing_support
