/*
 * Reads the program's input files and lines, holding files to one size limit and throwing
 * InputError for what cannot be used. Whole files and scripts pass the same opening checks. A
 * script is then read twice: FromScript checks each line and counts the bytes, and Next hands the
 * lines out until that count is spent. Lines of standard input are not checked here, so the caller
 * tests them with TextLineFault.
 */
#include "server/input.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "server/console.h"
#include "server/platform.h"
#include "server/utf8.h"
#include "harness/module_files.h"

namespace server {

namespace {

// Files are opened in binary mode, so getline leaves the CR of a CRLF ending on the line.
void DropLineEnding(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// The mark some editors put at the start of a UTF-8 file.
constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

std::string TooLarge(const std::string& where) {
    return where + "is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
}

// The file opened for reading, once it is known to be a regular file of at
// most kMaxInputBytes; `where` is "WHAT PATH: ".
std::ifstream OpenInputFile(const std::string& path, const std::string& where) {
    const std::filesystem::path file_path = harness::Utf8Path(path);
    std::error_code error;
    const auto status = std::filesystem::status(file_path, error);
    // A path that names nothing gives an empty reason here and falls to the next test.
    if (const std::string reason = PathError(error); !reason.empty()) throw InputError(where + reason);
    if (error || !std::filesystem::exists(status)) throw InputError(where + "cannot be read");
    if (!std::filesystem::is_regular_file(status)) throw InputError(where + "is not a regular file");
    const auto size = std::filesystem::file_size(file_path, error);
    // A size that cannot be told passes, since both readers count the bytes again as they read.
    if (!error && size > kMaxInputBytes) throw InputError(TooLarge(where));
    std::ifstream file(file_path, std::ios::binary);
    if (!file) throw InputError(where + "cannot be read");
    return file;
}

}  // namespace

std::string PathError(const std::error_code& error) {
    if (!error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return "";
    if (error == std::errc::filename_too_long) return "the path is too long for the system";
    if (error == std::errc::too_many_symbolic_link_levels) return "the path is a loop of symbolic links";
    return error.message();
}

std::string ReadInputFile(const std::string& path, const std::string& what) {
    const std::string where = what + " " + path + ": ";
    std::ifstream file = OpenInputFile(path, where);
    std::string text;
    char buffer[1 << 16];
    // The last read falls short and fails, yet gcount still tells its bytes: 70000 bytes come as
    // 65536, then 4464, and a third read of none ends the loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxInputBytes) throw InputError(TooLarge(where));  // it grew while read
    }
    if (file.bad()) throw InputError(where + "cannot be read");
    return text;
}

bool IsUtf8Text(const std::string& text) { return TextLineFault(text).empty(); }

std::string TextLineFault(const std::string& text) {
    // A zero byte is well-formed UTF-8, so it needs a test of its own.
    if (text.find('\0') != std::string::npos) return "holds a NUL byte";
    if (!IsWellFormedUtf8(text)) return "is not UTF-8 text";
    return "";
}

Input Input::FromScript(const std::string& path) {
    const std::string where = "script " + path + ": ";
    Input input;
    input.from_script_ = true;
    input.script_ = OpenInputFile(path, where);
    // Every line is checked before the run begins, one at a time; then the
    // run reads the file again from its start.
    std::string line;
    std::size_t number = 0;
    // Line ends count too: "ab\ncd" gives 3 + 2 = 5.
    std::uintmax_t bytes = 0;
    while (std::getline(input.script_, line)) {
        if (StopRequested()) return input;  // nothing left to read
        ++number;
        // The last line may have no line end.
        bytes += line.size() + (input.script_.eof() ? 0 : 1);
        if (bytes > kMaxInputBytes) throw InputError(TooLarge(where));  // it grew while read
        DropLineEnding(line);
        if (const std::string fault = TextLineFault(line); !fault.empty()) {
            throw InputError("script " + path + " line " + std::to_string(number) + ": " + fault);
        }
    }
    if (input.script_.bad()) throw InputError(where + "cannot be read");
    // Reading to the end set the fail state, and seekg would fail until it is cleared.
    input.script_.clear();
    if (!input.script_.seekg(0)) throw InputError(where + "cannot be read");
    input.script_left_ = bytes;
    return input;
}

Input Input::FromStandardInput() {
    ReadStandardInputAsBytes();
    Input input;
    input.interactive_ = IsTerminal(stdin);
    return input;
}

bool Input::Next(std::string& line) {
    if (from_script_) {
        if (script_left_ == 0 || !std::getline(script_, line)) return false;
        // With "ab\ncd" checked, the first line leaves 5 - 3 = 2, then "cd" uses up the rest and
        // ends the script; had it grown to "cdef", it is cut to "cd". This needs the raw length,
        // so the CR and the mark come off only afterwards.
        if (line.size() >= script_left_) {
            line.resize(static_cast<std::size_t>(script_left_));  // a last line that has grown since
            script_left_ = 0;
        } else {
            script_left_ -= line.size() + 1;
        }
    } else if (!ReadStandardInputLine(line, interactive_ ? "> " : nullptr)) {
        if (interactive_) std::cerr << '\n';
        return false;
    }
    DropLineEnding(line);
    if (first_line_) {
        first_line_ = false;
        // sizeof counts the closing zero too: 4 - 1 = 3 bytes.
        if (line.rfind(kByteOrderMark, 0) == 0) line.erase(0, sizeof kByteOrderMark - 1);
    }
    return true;
}

}  // namespace server
