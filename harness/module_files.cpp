#include "harness/module_files.h"

#include <system_error>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace testing_support {

std::filesystem::path ProgramFile() {
#if defined(_WIN32)
    // The longest path Windows has room for, so that no path is cut.
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length));
#else
    std::error_code error;
    std::filesystem::path file = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::path() : file;
#endif
}

std::filesystem::path ExecutableDir() { return ProgramFile().parent_path(); }

std::string PluginFileName(std::string_view name) { return std::string(name) + kModuleSuffix; }

std::string LibraryFileName(std::string_view name) { return kLibraryPrefix + std::string(name) + kModuleSuffix; }

std::filesystem::path PluginPath(std::string_view name) { return ExecutableDir() / PluginFileName(name); }

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace testing_support
