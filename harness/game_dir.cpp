/*
 * Makes, fills and removes the game folder. NewGameDir picks a base, clears what lies at the
 * chosen path and creates the plugin's folder, whose place ConfigFile alone defines;
 * WriteConfigFile then puts the config there. Creation and writing throw on failure, while
 * RemoveGameDir reports it by its result. Windows has its own branches for finding the temporary
 * directory and for deleting long paths.
 */
#include "harness/game_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "harness/module_files.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace harness {
namespace {

unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// `source` is the variable that named `dir`, or null for the system's default.
void CheckTemporaryDirectory(const std::filesystem::path& dir, const char* source, const char* variable) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) return;
    throw std::runtime_error("no temporary directory: " + (source != nullptr ? std::string(source) + " names " : "") +
                             Utf8(dir) + ", which is not a directory (set " + variable +
                             " to a folder, or give --game-dir DIR)");
}

}  // namespace

#if defined(_WIN32)

std::filesystem::path TemporaryDirectory() {
    std::vector<wchar_t> buffer(MAX_PATH + 2);
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // GetTempPathW returns 0 on failure and the size it needs when the buffer is too small, so in
    // both cases the buffer holds no usable path.
    if (length == 0 || length >= buffer.size()) {
        throw std::runtime_error(
            "no temporary directory: Windows names none (set TMP to a folder, or give "
            "--game-dir DIR)");
    }
    const std::filesystem::path dir(std::wstring(buffer.data(), length));
    CheckTemporaryDirectory(dir, "TMP (or TEMP)", "TMP");
    return dir;
}

#else

std::filesystem::path TemporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: /tmp is used, and the error text then does not blame the
    // variable.
    const bool named = tmpdir != nullptr && *tmpdir != 0;
    const std::filesystem::path dir = named ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
    CheckTemporaryDirectory(dir, named ? "TMPDIR" : nullptr, "TMPDIR");
    return dir;
}

#endif

std::filesystem::path NewGameDir(const std::filesystem::path& label, const std::filesystem::path& base) {
    std::filesystem::path dir =
        (base.empty() ? TemporaryDirectory() : base) / ("scalewash-" + std::to_string(ProcessId()) + "-");
    // Appended without a separator: process 41 with label "fuzz" gives scalewash-41-fuzz. The same
    // label and base in one process give the same path again, so a second call wipes the first
    // folder.
    dir += label;  // in the platform's own encoding, whatever its letters
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    std::filesystem::create_directories(ConfigFile(dir).parent_path(), error);
    if (error) throw std::runtime_error("cannot make the game folder " + Utf8(dir) + ": " + error.message());
    return dir;
}

#if defined(_WIN32)
namespace {

// Removes the folder or file at path (long form) and all it holds, with the
// system's own calls: the C runtime's directory reading stops at 260 units.
void RemoveLongPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A directory that is a reparse point, such as a junction or symbolic link, is removed as a
    // link and not entered, so what it points to keeps its contents.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
        return;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following "." or ".." would recurse into this folder again or climb into its parent.
            if (name != L"." && name != L"..") RemoveLongPath(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        // Closed before the removal below, since an open search handle can keep the folder from
        // going away.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace
#endif

bool RemoveGameDir(const std::filesystem::path& game_dir) {
    std::error_code ignored;
#if defined(_WIN32)
    // Paths beyond 260 units need the long form: absolute, with
    // backslashes, after \\?\.
    std::wstring whole = std::filesystem::absolute(game_dir, ignored).wstring();
    std::replace(whole.begin(), whole.end(), L'/', L'\\');
    if (whole.rfind(LR"(\\?\)", 0) != 0) whole.insert(0, LR"(\\?\)");
    RemoveLongPath(whole);
#else
    std::filesystem::remove_all(game_dir, ignored);
#endif
    // Errors during removal are dropped; what counts is whether the folder still exists.
    return !std::filesystem::exists(game_dir, ignored);
}

std::filesystem::path ConfigFile(const std::filesystem::path& game_dir) {
    return game_dir / "ArkApi" / "Plugins" / "Scalewash" / "config.json";
}

void WriteConfigFile(const std::filesystem::path& game_dir, std::string_view text) {
    const std::filesystem::path file = ConfigFile(game_dir);
    // Binary mode keeps Windows from turning each \n into \r\n, which would change the bytes the
    // plugin reads.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        // Only a folder given without the plugin's folder lacks it: made then.
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        out.clear();
        out.open(file, std::ios::binary | std::ios::trunc);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed second open or a failed write leaves the stream in a failed state, so this one test
    // covers both. Without the flush, a full disk might show only when the destructor closes the
    // file, where nothing would be thrown.
    if (!out.flush()) throw std::runtime_error("cannot write the config into " + Utf8(file.parent_path()));
}

}  // namespace harness
