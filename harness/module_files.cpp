/*
 * Finds files beside the running executable and turns a system error code into one line of text.
 * PluginPath joins the program's folder to a file name made from the given name and the platform's
 * suffix. Nothing is cached, so each path call asks the system again. When the system cannot name
 * the program the folder is empty, and PluginPath then gives a bare relative file name.
 */
#include "harness/module_files.h"

#include <system_error>
#include <vector>

#include "simhost/sim/text.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace harness {

std::filesystem::path ProgramFile() {
#if defined(_WIN32)
    // The longest path Windows has room for, so that no path is cut.
    std::vector<wchar_t> buffer(32768);
    // The length excludes the closing null and is 0 on failure, which makes the path empty, as it
    // is on the other platforms.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length));
#else
    std::error_code error;
    // The overload with an error code reports a failure through it, where the other one would
    // throw.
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

#if defined(_WIN32)

std::string SystemErrorText(unsigned long code) {
    LPWSTR buffer = nullptr;
    // With ALLOCATE_BUFFER the call writes the address of its own buffer into the pointer, hence
    // the cast; LocalFree gives that memory back. No arguments are passed, so IGNORE_INSERTS keeps
    // any "%1" as it stands.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::u16string units;
    for (DWORD i = 0; i < length; ++i) units.push_back(static_cast<char16_t>(buffer[i]));
    if (buffer != nullptr) LocalFree(buffer);
    std::string text = sim::ToUtf8(units);
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    // A text made for a file's name ("%1 is not a valid Win32 application").
    for (std::size_t at = text.find("%1"); at != std::string::npos; at = text.find("%1", at)) {
        text.replace(at, 2, "the file");
    }
    return text.empty() ? "the system gives no text for this error" : text;
}

#else

std::string SystemErrorText(unsigned long) { return ""; }

#endif

}  // namespace harness
