// What the tests see of the Permissions stand-in from outside: whether its
// module is in the process, whether the one there has the query, and the
// record's entries of its entry (attach and detach) in a trace.
#pragma once

#include <cstddef>
#include <string>

#include "harness/module_files.h"
#include "harness/record.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace harness {

// The module's query, as the plugin looks it up.
inline constexpr char kPermissionsQueryExport[] = "Permissions_IsPlayerHasPermission";

// 0 when the module is not in the process; 1 when the one there exports the
// query, -1 when it does not. Takes no lasting reference: the probe leaves
// the module's count as it was.
inline int PermissionsModuleState() {
    const std::string file = LibraryFileName(kPermissionsLibrary);
#if defined(_WIN32)
    const HMODULE module = GetModuleHandleA(file.c_str());
    if (module == nullptr) return 0;
    return GetProcAddress(module, kPermissionsQueryExport) != nullptr ? 1 : -1;
#else
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return 0;
    const int state = dlsym(module, kPermissionsQueryExport) != nullptr ? 1 : -1;
    dlclose(module);
    return state;
#endif
}

inline bool PermissionsModuleInProcess() { return PermissionsModuleState() != 0; }

// How often the Permissions module's entry ran in the trace at that moment:
// "attach", "detach: unloaded" or "detach: process exit".
inline std::size_t PermissionsEntries(const Record& trace, const char* moment) {
    std::size_t count = 0;
    for (const auto& e : trace) {
        const auto* module_entry = e.As<sim::ops::ModuleEntry>();
        if (module_entry != nullptr && module_entry->module == "Permissions" && module_entry->moment == moment) ++count;
    }
    return count;
}

}  // namespace harness
