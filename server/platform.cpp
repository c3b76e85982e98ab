/*
 * Implements the server's few system calls in two sets, one for Windows and one for the rest,
 * chosen at compile time. The Windows set changes console and stdin modes that outlast the call,
 * so those calls belong before the output or input they affect.
 */
#include "server/platform.h"

#if defined(_WIN32)
#  include <windows.h>
#  include <fcntl.h>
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
    // GetConsoleMode fails for a file or a pipe, so only a console is changed, and its other mode
    // bits stay.
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

void ReadStandardInputAsBytes() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode)) return;
    _setmode(_fileno(stdin), _O_BINARY);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        std::u16string units;
        // wchar_t is 16 bits on Windows, so surrogate pairs reach ToUtf8 whole.
        for (const wchar_t* unit = wide[i]; *unit != 0; ++unit) units.push_back(static_cast<char16_t>(*unit));
        arguments.push_back(sim::ToUtf8(units));
    }
    // One block holds the array and its strings, so one call frees both.
    LocalFree(wide);
    return arguments;
}

#else

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void EnableTerminalColour() {}

void ReadStandardInputAsBytes() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

#endif

}  // namespace server
