// On Windows the loader's own calls; on Linux the dynamic loader's record of
// the module, made absolute and decoded from UTF-8 by the host. The path is
// read into the usual buffer of 260 UTF-16 units; a path that does not fit is
// read again into larger ones until it does, so a module installed under a
// long path names itself whole.
#include "command/own_module_path.h"

#if defined(_WIN32)
#  include <windows.h>

#  include <vector>
#else
#  include <dlfcn.h>

#  include <climits>
#  include <cstdlib>
#  include <string>

#  include "host/tools.h"
#endif

namespace {

// An address inside the module: this function's own.
const void* AddressInModule() { return reinterpret_cast<const void*>(&OwnModulePath); }

}  // namespace

#if defined(_WIN32)

namespace {

// The usual buffer, and the longest path Windows knows, in units:
// GetModuleFileNameW never needs more.
constexpr DWORD kPathUnits = 260;
constexpr DWORD kLongestPath = 32768;

// Reads the module's path into buffer; false when it was cut.
bool ReadModulePath(HMODULE module, WIDECHAR* buffer, DWORD units) {
    SetLastError(ERROR_SUCCESS);
    const DWORD written = GetModuleFileNameW(module, buffer, units);
    // A cut path fills the buffer; Windows XP and Wine then leave it without a
    // terminator and report no error, so the length alone tells.
    if (written < units && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return true;
    buffer[units - 1] = 0;
    return false;
}

}  // namespace

FString OwnModulePath() {
    constexpr DWORD kFromAddressUnchangedCount =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE module = nullptr;
    GetModuleHandleExA(kFromAddressUnchangedCount, static_cast<LPCSTR>(AddressInModule()), &module);
    WIDECHAR buffer[kPathUnits] = {};
    if (ReadModulePath(module, buffer, kPathUnits)) return FString(buffer);
    for (DWORD units = kPathUnits * 2;; units *= 2) {
        if (units > kLongestPath) units = kLongestPath;
        std::vector<WIDECHAR> larger(units, 0);
        if (ReadModulePath(module, larger.data(), units) || units == kLongestPath) return FString(larger.data());
    }
}

#else

FString OwnModulePath() {
    Dl_info info{};
    if (dladdr(AddressInModule(), &info) == 0 || info.dli_fname == nullptr) {
        constexpr WIDECHAR kNoPath[] = {0};
        return FString(kNoPath);
    }
    char resolved[PATH_MAX];
    const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    return FString(AsaApi::Tools::Utf8Decode(path).c_str());
}

#endif
