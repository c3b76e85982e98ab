// On Windows the loader's own calls; on Linux the dynamic loader's record of
// the module, made absolute, decoded from UTF-8 by the host and cut to the
// same 260-unit buffer.
#include "command/own_module_path.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>

#  include <climits>
#  include <cstdlib>
#  include <string>

#  include "host/tools.h"
#endif

namespace {

constexpr unsigned long kPathUnits = 260;

// An address inside the module: this function's own.
const void* AddressInModule() { return reinterpret_cast<const void*>(&OwnModulePath); }

}  // namespace

#if defined(_WIN32)

FString OwnModulePath() {
    constexpr DWORD kFromAddressUnchangedCount =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE module = nullptr;
    GetModuleHandleExA(kFromAddressUnchangedCount, static_cast<LPCSTR>(AddressInModule()), &module);
    WIDECHAR buffer[kPathUnits] = {};
    GetModuleFileNameW(module, buffer, kPathUnits);
    // A path that does not fit is cut to the buffer; some loaders (Windows XP,
    // Wine) then leave it without a terminator, which the last unit becomes.
    buffer[kPathUnits - 1] = 0;
    return FString(buffer);
}

#else

FString OwnModulePath() {
    WIDECHAR buffer[kPathUnits] = {};
    Dl_info info{};
    if (dladdr(AddressInModule(), &info) != 0 && info.dli_fname != nullptr) {
        char resolved[PATH_MAX];
        const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
        const std::basic_string<WIDECHAR> units = AsaApi::Tools::Utf8Decode(path);
        units.copy(buffer, kPathUnits - 1);
    }
    return FString(buffer);
}

#endif
