#include "harness/config.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace testing_support {
namespace {

unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

std::string ConfigText(const Settings& settings) {
    nlohmann::ordered_json scalewash = {{"RequireAdmin", settings.require_admin},
                                        {"RequirePermission", settings.require_permission}};
    if (settings.command) scalewash["Command"] = *settings.command;
    return nlohmann::ordered_json{{"Scalewash", scalewash}}.dump(2) + "\n";
}

std::string Config(bool require_admin, bool require_permission, const char* command) {
    Settings settings{require_admin, require_permission, std::nullopt};
    if (command != nullptr) settings.command = command;
    return ConfigText(settings);
}

std::filesystem::path NewGameDir(const std::filesystem::path& label) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scalewash-" + std::to_string(ProcessId()) + "-");
    dir += label;  // in the platform's own encoding, whatever its letters
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(ConfigFile(dir).parent_path());
    return dir;
}

#if defined(_WIN32)
namespace {

// Removes the folder or file at path (long form) and all it holds, with the
// system's own calls: the C runtime's directory reading stops at 260 units.
void RemoveLongPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") RemoveLongPath(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace
#endif

bool RemoveGameDir(const std::filesystem::path& game_dir) {
    std::error_code ignored;
#if defined(_WIN32)
    // Paths beyond 260 units need the long form: absolute, with
    // backslashes, after \\?\.
    std::wstring whole = std::filesystem::absolute(game_dir, ignored).wstring();
    std::replace(whole.begin(), whole.end(), L'/', L'\\');
    if (whole.rfind(LR"(\\?\)", 0) != 0) whole.insert(0, LR"(\\?\)");
    RemoveLongPath(whole);
#else
    std::filesystem::remove_all(game_dir, ignored);
#endif
    return !std::filesystem::exists(game_dir, ignored);
}

std::filesystem::path ConfigFile(const std::filesystem::path& game_dir) {
    return game_dir / "ArkApi" / "Plugins" / "Scalewash" / "config.json";
}

void WriteConfigFile(const std::filesystem::path& game_dir, const std::string& text) {
    std::ofstream file(ConfigFile(game_dir), std::ios::binary);
    file << text;
    if (!file.flush()) throw std::runtime_error("cannot write " + ConfigFile(game_dir).string());
}

}  // namespace testing_support
