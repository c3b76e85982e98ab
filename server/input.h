// Where input lines come from: a script file or standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <fstream>

namespace server {

// A script that cannot be used; what() names the file and line.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The most an input file (a world, a script, a config) may hold.
inline constexpr std::size_t kMaxInputBytes = 64u << 20;  // 64 MiB

// The whole of an input file. Only a regular file is read, so a device, a
// directory or a FIFO is refused before it is opened and nothing waits on
// it; a file larger than kMaxInputBytes is refused too. Throws InputError
// ("WHAT PATH: the reason").
std::string ReadInputFile(const std::string& path, const std::string& what);

// Why a path whose status could not be read cannot be used ("the path is too
// long", "the path is a loop of symbolic links", the system's text), or ""
// when there is no error or the path simply names nothing.
std::string PathError(const std::error_code& error);

// True when `text` is well-formed UTF-8 with no zero byte.
bool IsUtf8Text(const std::string& text);
// What keeps `text` from being a line of text: "holds a NUL byte" or "is not
// UTF-8 text"; "" when it is one.
std::string TextLineFault(const std::string& text);

// The lines of a script or of standard input, read as a stream: one line is
// held at a time, however long the input.
class Input {
public:
    // Opens the script (as ReadInputFile would read it) and checks each of its
    // lines; throws InputError when it cannot be read or a line is no text
    // line ("script PATH line N: holds a NUL byte"). The run reads the bytes
    // checked and no more: what the file gains meanwhile (the run's own
    // output, in `--script s.txt >> s.txt`) is not read. A stop asked for
    // during the check (server/console.h) ends it, and no line is read.
    static Input FromScript(const std::string& path);  // path in UTF-8
    static Input FromStandardInput();

    // The next line without its line ending, and the first without a
    // leading UTF-8 byte order mark; false at the end of input, and for
    // standard input on a stop request (server/console.h).
    bool Next(std::string& line);

    // Standard input at a terminal: a person is typing.
    bool Interactive() const { return interactive_; }

private:
    Input() = default;
    bool from_script_ = false;
    bool interactive_ = false;
    bool first_line_ = true;
    std::ifstream script_;
    std::uintmax_t script_left_ = 0;  // of the bytes checked, those not read yet
};

}  // namespace server
