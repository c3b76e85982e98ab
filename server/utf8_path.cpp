/*
 * Copies bytes one for one between std::string and char8_t text, which std::filesystem takes as
 * UTF-8.
 */
#include "server/utf8_path.h"

namespace server {

std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace server
