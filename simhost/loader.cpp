#include "simhost/loader.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <climits>
#  include <cstdlib>
#endif

#include "simhost/sim.h"

namespace sim::detail {

#if defined(_WIN32)

const void* ModuleBaseOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::string OwnModuleDirectory() {
    const auto* module =
        static_cast<HMODULE>(const_cast<void*>(ModuleBaseOf(reinterpret_cast<const void*>(&OwnModuleDirectory))));
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(const_cast<HMODULE>(module), buffer, 32768);
    std::u16string path;
    for (DWORD i = 0; i < n; ++i) path.push_back(static_cast<char16_t>(buffer[i]));
    const auto slash = path.find_last_of(u"\\/");
    return ToUtf8(slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash));
}

#else

const void* ModuleBaseOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

std::string OwnModuleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnModuleDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    char resolved[PATH_MAX];
    const std::string path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#endif

}  // namespace sim::detail
