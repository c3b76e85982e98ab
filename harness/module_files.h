// The module files: their names on this platform (said once here, for the
// tests, the fuzzers, the benchmarks and the server), where the running
// program and the plugin module built beside it lie, paths as the UTF-8 text
// the stand-in host takes, and the system's text for a failed load.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace harness {

// What the platform puts after a module's name, and what CMake puts before a
// library's name when nothing says otherwise (the build clears it on Windows).
#if defined(_WIN32)
inline constexpr char kModuleSuffix[] = ".dll";
inline constexpr char kLibraryPrefix[] = "";
#else
inline constexpr char kModuleSuffix[] = ".so";
inline constexpr char kLibraryPrefix[] = "lib";
#endif

// The modules' names, as the build gives them.
inline constexpr char kPluginModule[] = "Scalewash";          // the plugin
inline constexpr char kPermissionsLibrary[] = "Permissions";  // the Permissions stand-in

// A plugin module's file name, without a prefix: "Scalewash.dll", "QuietPlugin.so".
std::string PluginFileName(std::string_view name = kPluginModule);
// A library's file name: "libPermissions.so", "Permissions.dll".
std::string LibraryFileName(std::string_view name);

// The running program's own file; empty when the system does not say.
std::filesystem::path ProgramFile();
// The folder of the running program, where the plugin module is built.
std::filesystem::path ExecutableDir();
// The plugin module named name built beside the program (by default the
// plugin itself: Scalewash.dll or Scalewash.so).
std::filesystem::path PluginPath(std::string_view name = kPluginModule);
// A path as UTF-8 text, the way the host takes paths on every platform, and
// UTF-8 text as a path (a path made straight from a std::string would read
// the text in Windows' ANSI code page).
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path Utf8Path(const std::string& text);

// The system's own text for a Windows error code, on one line, a "%1" in it
// read as "the file" ("" off Windows).
std::string SystemErrorText(unsigned long code);

}  // namespace harness
