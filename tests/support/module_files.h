// Where the test side finds the running program and the plugin module built
// beside it, and paths as the UTF-8 text the stand-in host takes.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The running program's own file.
std::filesystem::path ProgramFile();
// The folder of the running program, where the plugin module is built.
std::filesystem::path ExecutableDir();
// The plugin module built beside the program: Scalewash.dll or Scalewash.so.
std::filesystem::path PluginPath();
// A path as UTF-8 text, the way the host takes paths on every platform.
std::string Utf8(const std::filesystem::path& path);

}  // namespace testing_support
