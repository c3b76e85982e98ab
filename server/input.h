// Where input lines come from: a script file or standard input.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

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

// True when `text` is well-formed UTF-8 with no zero byte.
bool IsUtf8Text(const std::string& text);

class Input {
public:
    // Reads the whole script at once (ReadInputFile); throws InputError
    // when it cannot be read or a line is not UTF-8 text.
    static Input FromScript(const std::string& path);  // path in UTF-8
    static Input FromStandardInput();

    // The next line without its line ending; false at the end of input, and
    // for standard input on a stop request (server/console.h).
    bool Next(std::string& line);

    // Standard input at a terminal: a person is typing.
    bool Interactive() const { return interactive_; }

private:
    Input() = default;
    bool from_script_ = false;
    bool interactive_ = false;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

}  // namespace server
