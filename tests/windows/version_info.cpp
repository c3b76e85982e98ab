// Reads a module's version resource back the way Windows' file properties
// do, and compares it with what the build promised:
//   version_info MODULE VERSION PRODUCT_NAME DESCRIPTION_START
// VERSION is "1.0" or "1.2.3": the binary file and product versions must be
// those numbers (missing parts 0), the text versions must be VERSION itself.
// Exit 0 when everything matches, 1 with one line per difference.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Passing -1 as the length makes the API count the terminating null, so "1.0" gives size 4 and a
// string of 3 characters. The second call writes its null over the string's own terminator. Empty
// text gives size 1 and a failed conversion 0, and both return an empty string.
std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    return wide;
}

// Sizes its result the same way as Wide. Conversion stops at the first null in the text.
std::string Narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string Numbers(DWORD high, DWORD low) {
    std::ostringstream text;
    text << HIWORD(high) << '.' << LOWORD(high) << '.' << HIWORD(low) << '.' << LOWORD(low);
    return text.str();
}

// "1.0" -> "1.0.0.0"
std::string FourParts(std::string version) {
    int dots = 0;
    for (const char c : version) dots += c == '.' ? 1 : 0;
    // "1.2.3" has two dots and gains one ".0". A version that already has three or more dots is
    // left unchanged.
    for (; dots < 3; ++dots) version += ".0";
    return version;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: version_info MODULE VERSION PRODUCT_NAME DESCRIPTION_START\n");
        return 2;
    }
    // The module's path as the wide text Windows keeps: argv has it in the
    // ANSI code page, which loses letters outside it.
    int count = 0;
    LPWSTR* wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // The wide arguments are used only if both parsers split the command line into the same number
    // of arguments, so that index 1 means the module in each.
    const std::wstring module =
        wide_arguments != nullptr && count == argc ? std::wstring(wide_arguments[1]) : Wide(argv[1]);
    // The array and its strings are one allocation, so it can be freed only after module has taken
    // its copy.
    if (wide_arguments != nullptr) LocalFree(wide_arguments);
    const std::string version = argv[2];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(module.c_str(), &ignored);
    if (size == 0) {
        std::printf("FAIL: %s has no version resource (error %lu)\n", Narrow(module).c_str(), GetLastError());
        return 1;
    }
    // VerQueryValueW returns pointers into this buffer, so it must stay alive and unresized until
    // the last string is read.
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(module.c_str(), 0, size, block.data())) {
        std::printf("FAIL: GetFileVersionInfoW on %s failed (error %lu)\n", Narrow(module).c_str(), GetLastError());
        return 1;
    }

    std::vector<std::string> problems;
    // Prints every value, matching or not, and collects mismatches instead of stopping, so one run
    // reports them all. With prefix set, rfind from position 0 can match only at the start of got.
    auto expect = [&](const std::string& what, const std::string& got, const std::string& want, bool prefix = false) {
        std::printf("%s: %s\n", what.c_str(), got.c_str());
        const bool ok = prefix ? got.rfind(want, 0) == 0 : got == want;
        if (!ok)
            problems.push_back(what + " is \"" + got + "\", want " + (prefix ? "it to start with " : "") + "\"" + want +
                               "\"");
    };

    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("FAIL: no fixed version information\n");
        return 1;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    expect("binary file version", Numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), FourParts(version));
    expect("binary product version", Numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), FourParts(version));
    if (fixed->dwFileType != VFT_DLL) problems.push_back("the file type is not VFT_DLL");

    // The strings of the first language the resource lists.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        std::printf("FAIL: no translation table\n");
        return 1;
    }
    const auto* language = static_cast<const WORD*>(value);
    wchar_t table[16];
    // String tables are named by those two numbers as eight hex digits, so 0x0409 and 0x04b0 give
    // "040904b0".
    swprintf(table, 16, L"%04x%04x", language[0], language[1]);
    auto text = [&](const wchar_t* name) -> std::string {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
        void* string = nullptr;
        UINT units = 0;
        // An absent or empty string becomes a visible placeholder, which then shows up as an
        // ordinary mismatch in expect.
        if (!VerQueryValueW(block.data(), key.c_str(), &string, &units) || units == 0) return "(missing)";
        return Narrow(static_cast<const wchar_t*>(string));
    };
    expect("FileVersion", text(L"FileVersion"), version);
    expect("ProductVersion", text(L"ProductVersion"), version);
    expect("ProductName", text(L"ProductName"), argv[3]);
    expect("FileDescription", text(L"FileDescription"), argv[4], true);

    for (const auto& problem : problems) std::printf("FAIL: %s\n", problem.c_str());
    if (problems.empty()) std::printf("PASS\n");
    return problems.empty() ? 0 : 1;
}
