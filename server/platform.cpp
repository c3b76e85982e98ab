#include "server/platform.h"

#if defined(_WIN32)
#  include <windows.h>
#  include <io.h>
#  include <shellapi.h>
#else
#  include <unistd.h>
#endif

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "simhost/sim/text.h"

namespace server {

namespace {

// `source` is the variable that named `dir`, or null for the system's default.
void CheckTemporaryDirectory(const std::filesystem::path& dir, const char* source, const char* variable) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return;
    const std::u8string text = dir.u8string();
    const std::string shown(text.begin(), text.end());
    throw std::runtime_error("no temporary directory: " + (source != nullptr ? std::string(source) + " names " : "") +
                             shown + ", which is not a directory (set " + variable +
                             " to a folder, or give --game-dir DIR)");
}

}  // namespace

#if defined(_WIN32)

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void EnableTerminalColour() {
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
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

std::filesystem::path TemporaryDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH + 2);
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        throw std::runtime_error(
            "no temporary directory: Windows names none (set TMP to a folder, or give "
            "--game-dir DIR)");
    }
    const std::filesystem::path dir(std::wstring(buffer.data(), length));
    CheckTemporaryDirectory(dir, "TMP (or TEMP)", "TMP");
    return dir;
}

std::string SystemErrorText(unsigned long code) {
    LPWSTR buffer = nullptr;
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

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void EnableTerminalColour() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::filesystem::path TemporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    const bool named = tmpdir != nullptr && *tmpdir != 0;
    const std::filesystem::path dir = named ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
    CheckTemporaryDirectory(dir, named ? "TMPDIR" : nullptr, "TMPDIR");
    return dir;
}

std::string SystemErrorText(unsigned long) { return ""; }

#endif

}  // namespace server
