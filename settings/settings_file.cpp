#include "settings/settings_file.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#endif

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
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
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool IsWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::u16string LongPathForm(std::u16string_view full_path) {
    constexpr std::size_t kClassicLimit = 260;  // MAX_PATH, the terminator included
    constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
    std::u16string path(full_path);
    if (path.size() < kClassicLimit || path.starts_with(kLongPrefix)) return path;
    // The long form takes no other separator and no "." or "..": the path
    // must be full already.
    for (char16_t& unit : path) {
        if (unit == u'/') unit = u'\\';
    }
    if (path.starts_with(kLongPrefix)) return path;
    if (path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + path.substr(2);
    return std::u16string(kLongPrefix) + path;
}

namespace {

#if defined(_WIN32)
// The text read in code_page; false when it is not valid there.
bool Decode(const std::string& text, UINT code_page, std::wstring& out) {
    if (text.empty()) return false;
    const int units =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                            units) != units) {
        return false;
    }
    out = std::move(wide);
    return true;
}

// The full path (as GetFullPathNameW makes it), in its long form when it does
// not fit the classic limit, so that a process that is not long-path aware
// opens it too. False when Windows cannot make it full.
bool OpenableForm(const std::wstring& path, std::filesystem::path& out) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return false;
    full.resize(written);
    const std::u16string form = LongPathForm(std::u16string(full.begin(), full.end()));
    out = std::filesystem::path(std::wstring(form.begin(), form.end()));
    return true;
}
#endif

// Only a regular file is a settings file: a directory, a FIFO or a device
// cannot be opened as one (a FIFO would block the load for ever).
bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code not_a_file;
    return std::filesystem::is_regular_file(path, not_a_file);
}

}  // namespace

// On Windows the host's text is read as UTF-8 first, then, when that names
// no regular file, in the system's code page: many code-page names are
// well-formed UTF-8 as bytes ("Ã©" in code page 1252 is C3 A9, "é" in UTF-8),
// so the bytes alone cannot tell. On Linux a path is its bytes, whatever
// their encoding.
void OpenSettingsFile(const std::string& path, std::ifstream& file) {
#if defined(_WIN32)
    for (const UINT code_page : {CP_UTF8, CP_ACP}) {
        if (code_page == CP_UTF8 && !IsWellFormedUtf8(path)) continue;
        std::wstring wide;
        std::filesystem::path file_path;
        if (!Decode(path, code_page, wide) || !OpenableForm(wide, file_path)) continue;
        if (IsRegularFile(file_path)) {
            file.open(file_path);
            return;
        }
    }
#else
    const std::filesystem::path file_path(path);
    if (IsRegularFile(file_path)) file.open(file_path);
#endif
}
