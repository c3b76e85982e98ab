// Binds Permissions::IsPlayerHasPermission to the Permissions module at the
// moment of the query, so the plugin has no load-time dependency on it: the
// module is found by name (the host has loaded it) or not at all. An access
// check fails closed: without the module nobody holds the permission.
#include "command/permissions_binding.h"

#include "host/permissions.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
using ModuleHandle = HMODULE;
ModuleHandle OpenModule() { return LoadLibraryW(Permissions::kModuleName); }
void* FindExport(ModuleHandle module) {
    return reinterpret_cast<void*>(GetProcAddress(module, Permissions::kQueryExport));
}
void CloseModule(ModuleHandle module) { FreeLibrary(module); }
#else
using ModuleHandle = void*;
ModuleHandle OpenModule() { return dlopen(Permissions::kModuleName, RTLD_NOW | RTLD_LOCAL); }
void* FindExport(ModuleHandle module) { return dlsym(module, Permissions::kQueryExport); }
void CloseModule(ModuleHandle module) { dlclose(module); }
#endif

}  // namespace

bool Permissions::IsPlayerHasPermission(const FString& eos_id, const FString& permission) {
    const ModuleHandle module = OpenModule();
    if (module == nullptr) return false;
    const auto query = reinterpret_cast<QueryFunction>(FindExport(module));
    const bool granted = query != nullptr && query(eos_id, permission);
    CloseModule(module);
    return granted;
}
