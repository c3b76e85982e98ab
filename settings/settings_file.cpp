#include "settings/settings_file.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#endif

bool IsWellFormedUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // the range of the second byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
            if (lead == 0xED) high = 0x9F;  // the surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong below U+10000
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

namespace {

// The path as the file system names it, or false when the text has no such
// form. On Linux a path is its bytes, whatever their encoding.
bool FileSystemPath(const std::string& path, std::filesystem::path& out) {
#if defined(_WIN32)
    const bool utf8 = IsWellFormedUtf8(path);
    const UINT code_page = utf8 ? CP_UTF8 : CP_ACP;
    if (path.empty()) return false;
    const int units =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (units <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                            units) != units) {
        return false;
    }
    out = std::filesystem::path(std::move(wide));
#else
    out = std::filesystem::path(path);
#endif
    return true;
}

}  // namespace

void OpenSettingsFile(const std::string& path, std::ifstream& file) {
    std::filesystem::path file_path;
    if (!FileSystemPath(path, file_path)) return;
    // Only a regular file is a settings file: a directory, a FIFO or a
    // device cannot be opened as one (a FIFO would block the load for ever).
    std::error_code not_a_file;
    if (std::filesystem::is_regular_file(file_path, not_a_file)) file.open(file_path);
}
