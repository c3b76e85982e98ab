// Outside Windows, the two Windows calls that find a module's file from an
// address inside it, answered from the dynamic loader.
#if !defined(_WIN32)

#include "host/module_path.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "simhost/faults.h"
#include "simhost/sim.h"

namespace {

constexpr DWORD kFromAddressUnchanged =
    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;

}  // namespace

// Only the form by address with the reference count left unchanged (flags 6)
// is offered; the handle is the module's base address.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name_or_address, HMODULE* module) {
    if (module == nullptr) {
        sim::detail::Fault("GetModuleHandleExA with a null handle out-argument");
        return 0;
    }
    *module = nullptr;
    if (flags != kFromAddressUnchanged) {
        sim::detail::Fault(fmt::format("GetModuleHandleExA with flags {}; the stand-in offers only flags 6", flags));
        return 0;
    }
    Dl_info info{};
    if (dladdr(name_or_address, &info) == 0) return 0;
    *module = info.dli_fbase;
    return 1;
}

// Like Windows: the absolute path in UTF-16; when it does not fit, the first
// size-1 units and a terminator, and the result is size. A null module is the
// program's own file.
DWORD GetModuleFileNameW(HMODULE module, WIDECHAR* buffer, DWORD size) {
    std::string path;
    char resolved[PATH_MAX];
    if (module == nullptr) {
        if (realpath("/proc/self/exe", resolved) != nullptr) path = resolved;
    } else {
        Dl_info info{};
        if (dladdr(module, &info) == 0 || info.dli_fbase != module || info.dli_fname == nullptr) return 0;
        path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    }
    if (path.empty() || size == 0 || buffer == nullptr) return 0;
    const std::u16string units = sim::FromUtf8(path);
    const std::size_t fit = units.size() < size ? units.size() : size - 1;
    for (std::size_t i = 0; i < fit; ++i) buffer[i] = units[i];
    buffer[fit] = 0;
    return units.size() < size ? static_cast<DWORD>(units.size()) : size;
}

#endif
