// Loading and unloading plugin modules the way the host does, and the host's
// own reference to the Permissions module.
#include <mutex>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

#include <fmt/format.h>

#include "host/permissions.h"
#include "simhost/loader.h"
#include "simhost/log_sinks.h"
#include "simhost/permissions_bridge.h"
#include "simhost/registry.h"
#include "simhost/sim.h"

namespace sim {
namespace {

std::mutex module_mutex;
unsigned long last_load_error = 0;
void* permissions_module = nullptr;

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8) {
    const std::u16string units = FromUtf8(utf8);
    return std::wstring(units.begin(), units.end());
}

void* OpenModule(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryW(Wide(path).c_str());
    if (module == nullptr) {
        last_load_error = GetLastError();
        if (error != nullptr) *error = std::to_string(last_load_error);
    }
    return module;
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

void* FindSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

const char kPermissionsFile[] = "\\permissions\\Permissions.dll";
#else
void* OpenModule(const std::string& path, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
    }
    return module;
}

void CloseModule(void* module) { dlclose(module); }

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

const char kPermissionsFile[] = "/permissions/libPermissions.so";
#endif

}  // namespace

void* LoadModule(const std::string& path, std::string* error) {
    const std::lock_guard lock(module_mutex);
    last_load_error = 0;
    void* module = nullptr;
    try {
        module = OpenModule(path, error);
    } catch (const std::exception& e) {
        if (error != nullptr) *error = fmt::format("module start threw: {}", e.what());
    } catch (...) {
        if (error != nullptr) *error = "module start threw";
    }
    if (module == nullptr) {
        // A module whose start the loader refused may be gone from the
        // process already (Windows unmaps it): none of its code may stay.
        detail::DropSinkFormattersWithoutCode();
        detail::DropRegistrationsOfUnloadedModules();
    }
    return module;
}

unsigned long LastLoadErrorCode() {
    const std::lock_guard lock(module_mutex);
    return last_load_error;
}

void UnloadModule(void* module) {
    if (module == nullptr) return;
    const std::lock_guard lock(module_mutex);
    detail::ResetSinkFormatters();
    CloseModule(module);
    detail::DropRegistrationsOfUnloadedModules();
}

// Loaded by its full path, from the "permissions" folder beside the host's
// module, which no bare-name search looks in.
void SetPermissionsModule(bool present) {
    const std::lock_guard lock(module_mutex);
    if (present && permissions_module == nullptr) {
        const std::string path = detail::OwnModuleDirectory() + kPermissionsFile;
        std::string error;
        permissions_module = OpenModule(path, &error);
        if (permissions_module == nullptr) {
            fmt::print(stderr, "simhost: cannot load the Permissions stand-in {}: {}\n", path, error);
            return;
        }
        auto connect = reinterpret_cast<detail::PermissionsConnect>(FindSymbol(permissions_module, detail::kConnectExport));
        if (connect != nullptr) connect(&detail::AnswerPermissionQuery);
    } else if (!present && permissions_module != nullptr) {
        CloseModule(permissions_module);
        permissions_module = nullptr;
    }
}

bool PermissionsModulePresent() {
    const std::lock_guard lock(module_mutex);
    return permissions_module != nullptr;
}

}  // namespace sim
