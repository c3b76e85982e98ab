#include "server/platform.h"

#if defined(_WIN32)
#  include <windows.h>
#  include <io.h>
#  include <shellapi.h>
#else
#  include <unistd.h>
#endif

#include <string>
#include <vector>

#include "simhost/sim/text.h"

namespace server {

#if defined(_WIN32)

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void EnableTerminalColour() {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

std::filesystem::path ExecutableDir() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::filesystem::current_path();
        if (length < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        }
        buffer.resize(buffer.size() * 2);  // the path was cut: try a larger buffer
    }
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        std::u16string units;
        for (const wchar_t* unit = wide[i]; *unit != 0; ++unit) units.push_back(static_cast<char16_t>(*unit));
        arguments.push_back(sim::ToUtf8(units));
    }
    LocalFree(wide);
    return arguments;
}

const char* PluginFileName() { return "Scalewash.dll"; }

#else

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void EnableTerminalColour() {}

std::filesystem::path ExecutableDir() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

const char* PluginFileName() { return "Scalewash.so"; }

#endif

}  // namespace server
