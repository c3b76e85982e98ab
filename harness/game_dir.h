// The game folder: the host's current directory, under which the plugin
// finds ArkApi/Plugins/Scalewash/config.json.
#pragma once

#include <filesystem>
#include <string_view>

namespace harness {

// The folder temporary files go in: TMPDIR (else /tmp), or on Windows what
// GetTempPathW gives (TMP, else TEMP, ...). Throws std::runtime_error with one
// plain line when it is not a directory.
std::filesystem::path TemporaryDirectory();

// A fresh, empty game folder in base (by default TemporaryDirectory()), its
// name made of the process id (programs run in parallel) and label, with the
// plugin's folder made. The caller removes it. Throws std::runtime_error when
// it cannot be made.
std::filesystem::path NewGameDir(const std::filesystem::path& label, const std::filesystem::path& base = {});
// Removes the game folder and everything in it, paths beyond Windows' usual
// 260 units included; false when anything of it is left.
bool RemoveGameDir(const std::filesystem::path& game_dir);
// Where config.json lies under the game folder.
std::filesystem::path ConfigFile(const std::filesystem::path& game_dir);
// Writes config.json under the game folder as the exact bytes given, making
// the plugin's folder when it is missing. Throws std::runtime_error when it
// cannot.
void WriteConfigFile(const std::filesystem::path& game_dir, std::string_view text);

}  // namespace harness
