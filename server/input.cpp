#include "server/input.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "server/console.h"
#include "server/platform.h"
#include "simhost/sim/text.h"
#include "tests/support/module_files.h"

namespace server {

namespace {

void DropLineEnding(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

std::string ReadInputFile(const std::string& path, const std::string& what) {
    const std::string where = what + " " + path + ": ";
    const std::filesystem::path file_path = testing_support::Utf8Path(path);
    std::error_code error;
    const auto status = std::filesystem::status(file_path, error);
    if (error || !std::filesystem::exists(status)) throw InputError(where + "cannot be read");
    if (!std::filesystem::is_regular_file(status)) throw InputError(where + "is not a regular file");
    const std::string too_large = where + "is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
    const auto size = std::filesystem::file_size(file_path, error);
    if (!error && size > kMaxInputBytes) throw InputError(too_large);
    std::ifstream file(file_path, std::ios::binary);
    if (!file) throw InputError(where + "cannot be read");
    std::string text;
    char buffer[1 << 16];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kMaxInputBytes) throw InputError(too_large);  // it grew while read
    }
    if (file.bad()) throw InputError(where + "cannot be read");
    return text;
}

bool IsUtf8Text(const std::string& text) {
    // The stand-in's decoder turns every ill-formed sequence into U+FFFD, so
    // the text is well-formed exactly when it comes back unchanged.
    return text.find('\0') == std::string::npos && sim::ToUtf8(sim::FromUtf8(text)) == text;
}

Input Input::FromScript(const std::string& path) {
    std::istringstream file(ReadInputFile(path, "script"));
    Input input;
    input.from_script_ = true;
    std::string line;
    while (std::getline(file, line)) {
        DropLineEnding(line);
        if (!IsUtf8Text(line)) {
            throw InputError("script " + path + " line " + std::to_string(input.lines_.size() + 1) +
                             ": not UTF-8 text");
        }
        input.lines_.push_back(line);
    }
    return input;
}

Input Input::FromStandardInput() {
    Input input;
    input.interactive_ = IsTerminal(stdin);
    return input;
}

bool Input::Next(std::string& line) {
    if (from_script_) {
        if (next_ >= lines_.size()) return false;
        line = lines_[next_++];
        return true;
    }
    if (interactive_) std::cerr << "> " << std::flush;
    if (!ReadStandardInputLine(line)) {
        if (interactive_) std::cerr << '\n';
        return false;
    }
    DropLineEnding(line);
    return true;
}

}  // namespace server
