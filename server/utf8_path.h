// The server keeps every path as UTF-8 text, as its arguments arrive and as
// the stand-in host takes them; these turn that text into a path of the
// platform and back. (A path made straight from a std::string would read the
// text in Windows' ANSI code page.)
#pragma once

#include <filesystem>
#include <string>

namespace server {

std::filesystem::path Utf8Path(const std::string& text);
std::string Utf8Text(const std::filesystem::path& path);

}  // namespace server
