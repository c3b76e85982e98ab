// What the tests see of the Permissions stand-in from outside: whether its
// module is in the process, and how often its entry has run.
#pragma once

#include <string>

#include "tests/support/host_names.h"
#include "harness/module_files.h"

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
    const std::string file = harness::LibraryFileName(harness::kPermissionsLibrary);
#if defined(_WIN32)
    const HMODULE module = GetModuleHandleA(file.c_str());
    if (module == nullptr) return -1;
    const auto runs =
        reinterpret_cast<EntryRuns>(reinterpret_cast<void*>(GetProcAddress(module, kPermissionsEntryRunsExport)));
    return runs != nullptr ? runs() : -2;
#else
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return -1;
    const auto runs = reinterpret_cast<EntryRuns>(dlsym(module, kPermissionsEntryRunsExport));
    const int result = runs != nullptr ? runs() : -2;
    dlclose(module);
    return result;
#endif
}

inline bool PermissionsModuleInProcess() { return PermissionsEntryRuns() != -1; }

}  // namespace testing_support
