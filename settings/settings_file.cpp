#include "settings/settings_file.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "settings/text_forms.h"

#if defined(_WIN32)
#  include <windows.h>
#endif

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
// The text read in code_page; false when it is not valid there. An empty
// text is none: the conversion refuses it.
bool Decode(const std::string& text, UINT code_page, std::wstring& out) {
    const int units =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return false;
    out.assign(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), units);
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
    // Twice the longest name a module has (32767 units: the loader counts
    // its bytes in 16 bits), so that every name fits whole.
    constexpr DWORD kLongestPath = 1 << 16;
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

// Both readings are tried on Windows because many code-page names are
// well-formed UTF-8 as bytes ("Ã©" in code page 1252 is C3 A9, "é" in
// UTF-8), so the bytes alone cannot tell. The folder this module was loaded
// from can: the reading that names it is the host's.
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
