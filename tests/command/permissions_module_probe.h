// What the tests see of the Permissions stand-in from outside: whether its
// module is in the process, and how often its entry has run.
#pragma once

#include "host/permissions.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace testing_support {

// -1 when the module is not in the process; otherwise its entry runs so far.
// Takes no lasting reference: the probe leaves the module's count as it was.
inline int PermissionsEntryRuns() {
    using EntryRuns = int (*)();
#if defined(_WIN32)
    const HMODULE module = GetModuleHandleW(Permissions::kModuleName);
    if (module == nullptr) return -1;
    const auto runs =
        reinterpret_cast<EntryRuns>(reinterpret_cast<void*>(GetProcAddress(module, "SimPermissions_EntryRuns")));
    return runs != nullptr ? runs() : -2;
#else
    void* module = dlopen(Permissions::kModuleName, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return -1;
    const auto runs = reinterpret_cast<EntryRuns>(dlsym(module, "SimPermissions_EntryRuns"));
    const int result = runs != nullptr ? runs() : -2;
    dlclose(module);
    return result;
#endif
}

inline bool PermissionsModuleInProcess() { return PermissionsEntryRuns() != -1; }

}  // namespace testing_support
