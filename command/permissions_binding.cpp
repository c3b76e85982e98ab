// The module is bound by name, not imported, so that it is found whether the
// host has loaded it or it lies on the search path, and so that its reference
// can be given back at an unload (a delay-loaded import would stay loaded).
// A query that finds none binds nothing: a host that loads Permissions later
// is served then.
#include "command/permissions_binding.h"

#include <atomic>

#include "host/permissions.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
void* OpenModule() { return LoadLibraryW(Permissions::kModuleName); }
void* FindExport(void* module) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), Permissions::kQueryExport));
}
void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
void* OpenModule() { return dlopen(Permissions::kModuleName, RTLD_NOW | RTLD_LOCAL); }
void* FindExport(void* module) { return dlsym(module, Permissions::kQueryExport); }
void CloseModule(void* module) { dlclose(module); }
#endif

// The module's handle once bound: one reference of the plugin's own, taken
// once. Commands may run on several threads at once; no lock is needed.
std::atomic<void*> bound_module{nullptr};

void* BoundModule() {
    if (void* module = bound_module.load(std::memory_order_acquire)) return module;
    void* opened = OpenModule();
    if (opened == nullptr) return nullptr;
    void* expected = nullptr;
    if (bound_module.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) return opened;
    // Another thread bound it first: give back the extra reference. The module
    // stays loaded, held by that first one, and its entry ran only once.
    CloseModule(opened);
    return expected;
}

}  // namespace

bool Permissions::IsPlayerHasPermission(const FString& eos_id, const FString& permission) {
    void* module = BoundModule();
    if (module == nullptr) return false;
    const auto query = reinterpret_cast<QueryFunction>(FindExport(module));
    return query != nullptr && query(eos_id, permission);
}

void ReleasePermissionsModule() {
    if (void* module = bound_module.exchange(nullptr, std::memory_order_acq_rel)) CloseModule(module);
}
