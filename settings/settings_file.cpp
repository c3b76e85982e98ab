#include "settings/settings_file.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

// The prefix of the long form, and that of a device path.
constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";

}  // namespace

std::u16string LongPathForm(std::u16string_view full_path) {
    constexpr std::size_t kClassicLimit = 260;  // MAX_PATH, the terminator included
    // The long form takes no other separator and no "." or "..": the path
    // must be full already.
    std::u16string path(full_path);
    for (char16_t& unit : path) {
        if (unit == u'/') unit = u'\\';
    }
    if (path.starts_with(kLongPrefix)) return path;
    if (path.size() < kClassicLimit) return std::u16string(full_path);
    if (path.starts_with(kDevicePrefix)) return std::u16string(kLongPrefix) + path.substr(kDevicePrefix.size());
    if (path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + path.substr(2);
    return std::u16string(kLongPrefix) + path;
}

namespace {

// Whether the well-formed character is a control character: C0 and DEL are
// one byte; C1 (U+0080 to U+009F) is C2 80 to C2 9F.
bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// The bytes written out, each as "\x" and two hexadecimal digits.
void AppendWrittenOut(std::string_view bytes, std::string& shown) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const unsigned char value : bytes) {
        shown += "\\x";
        shown += kHex[value >> 4];
        shown += kHex[value & 0xF];
    }
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        // A byte of no well-formed sequence is written out alone.
        const std::size_t length = Utf8SequenceLength(text);
        const std::string_view character = text.substr(0, length == 0 ? 1 : length);
        if (length != 0 && !IsControl(character)) {
            shown.append(character);
        } else {
            AppendWrittenOut(character, shown);
        }
        text.remove_prefix(character.size());
    }
    return shown;
}

namespace {

// Only a regular file is a settings file: a directory, a FIFO or a device
// cannot be opened as one (a FIFO would block the load for ever).
bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code not_a_file;
    return std::filesystem::is_regular_file(path, not_a_file);
}

#if !defined(_WIN32)
// The path made absolute; as it is when the current directory cannot be read.
std::string FullPathText(const std::filesystem::path& path) {
    std::error_code no_directory;
    const std::filesystem::path full = std::filesystem::absolute(path, no_directory);
    return no_directory ? path.string() : full.string();
}
#endif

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

// The path in the form LongPathForm gives.
std::wstring Openable(const std::wstring& full) {
    const std::u16string form = LongPathForm(std::u16string(full.begin(), full.end()));
    return std::wstring(form.begin(), form.end());
}

// The full path (as GetFullPathNameW makes it). False when Windows cannot
// make it full.
bool FullPath(const std::wstring& path, std::wstring& out) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return false;
    full.resize(written);
    out = std::move(full);
    return true;
}

// A folder as the file system knows it, whatever the path that names it
// (letter case, separators, a short name, the long form, a link): its volume
// and its file index.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// False when no folder can be opened there.
bool IdentityOf(const std::wstring& folder, FolderIdentity& out) {
    const HANDLE handle = CreateFileW(Openable(folder).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known =
        GetFileInformationByHandle(handle, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    out = FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
}

// The folder a file of a full path lies in (a path as GetFullPathNameW or the
// loader gives it). Windows turns every "/" of a full path into "\" but in a
// "\\?\" path, which it takes as written; the openable form turns those too,
// so that the last "\" ends the folder.
std::wstring FolderOf(const std::wstring& path) {
    const std::wstring openable = Openable(path);
    const std::size_t separator = openable.rfind(L'\\');
    return separator == std::wstring::npos ? std::wstring() : openable.substr(0, separator);
}

// The folder the loader loaded this module from; false when it cannot be
// told. The loader's path may be of any length.
bool ModuleFolder(FolderIdentity& out) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ModuleFolder), &module) == 0) {
        return false;
    }
    constexpr DWORD kLongestPath = 32768;
    std::wstring path(kLongestPath, L'\0');
    const DWORD written = GetModuleFileNameW(module, path.data(), kLongestPath);
    if (written == 0 || written >= kLongestPath) return false;
    path.resize(written);
    return IdentityOf(FolderOf(path), out);
}

// One reading of the host's text: the settings file's full path.
struct Reading {
    std::wstring full;
    bool names_module_folder = false;
};

std::string Utf8Of(const std::wstring& wide) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes, nullptr, nullptr);
    return text;
}

// Opens the reading's file when it is a regular file; its full path as shown.
std::string OpenReading(const Reading& reading, std::ifstream& file) {
    const std::filesystem::path file_path(Openable(reading.full));
    if (IsRegularFile(file_path)) file.open(file_path);
    return ShownText(Utf8Of(reading.full));
}
#endif

}  // namespace

// On Windows the host's text is read as UTF-8 and in the system's code page:
// many code-page names are well-formed UTF-8 as bytes ("Ã©" in code
// page 1252 is C3 A9, "é" in UTF-8), so the bytes alone cannot tell.
// The folder this module was loaded from can: the reading that names it is
// the host's. When neither does (a module installed elsewhere), UTF-8 comes
// first. On Linux a path is its bytes, whatever their encoding.
std::string OpenSettingsFile(const std::string& path, std::ifstream& file) {
#if defined(_WIN32)
    std::vector<Reading> readings;
    for (const UINT code_page : {CP_UTF8, CP_ACP}) {
        if (code_page == CP_UTF8 && !IsWellFormedUtf8(path)) continue;
        std::wstring wide;
        Reading reading;
        if (Decode(path, code_page, wide) && FullPath(wide, reading.full)) readings.push_back(std::move(reading));
    }
    if (readings.empty()) return ShownText(path);
    FolderIdentity module_folder;
    if (ModuleFolder(module_folder)) {
        for (Reading& reading : readings) {
            FolderIdentity folder;
            reading.names_module_folder = IdentityOf(FolderOf(reading.full), folder) && folder == module_folder;
        }
    }
    for (const Reading& reading : readings) {
        if (reading.names_module_folder) return OpenReading(reading, file);
    }
    for (const Reading& reading : readings) {
        if (IsRegularFile(std::filesystem::path(Openable(reading.full)))) return OpenReading(reading, file);
    }
    return ShownText(Utf8Of(readings.front().full));
#else
    const std::filesystem::path file_path(path);
    if (IsRegularFile(file_path)) file.open(file_path);
    return ShownText(FullPathText(file_path));
#endif
}
