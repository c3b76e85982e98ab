// Loading and unloading plugin modules the way the host does, and the host's
// own reference to the Permissions module.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <link.h>
#  include <climits>
#  include <cstdlib>
#endif

#include <fmt/format.h>

#include "host/log.h"
#include "host/permissions.h"
#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

std::mutex module_mutex;
unsigned long last_load_error = 0;
void* permissions_module = nullptr;

// The plugin modules the host has loaded, each by the file names it goes by.
struct LoadedModule {
    void* handle;
    std::vector<std::string> files;  // UTF-8
};
std::mutex loaded_mutex;
std::vector<LoadedModule>& Loaded() {
    static auto* loaded = new std::vector<LoadedModule>;
    return *loaded;
}

// The module's name for the host's own records: its file name without the
// folder and the extension.
std::string ModuleName(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end())).stem().string();
}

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

// The file as the loader names it: what GetModuleFileNameW gives the module.
std::vector<std::string> FilesOf(void* module, const std::string&) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer.data(), static_cast<DWORD>(buffer.size()));
    return {ToUtf8(std::u16string(buffer.begin(), buffer.begin() + n))};
}

// File names on Windows do not distinguish letter case.
bool SameFile(const std::string& a, const std::string& b) {
    const std::u16string wa = FromUtf8(a);
    const std::u16string wb = FromUtf8(b);
    return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wa.c_str()), static_cast<int>(wa.size()),
                                reinterpret_cast<const wchar_t*>(wb.c_str()), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}
std::string Canonical(const std::string& path) { return path; }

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

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The names the loader knows the module by: the one it was opened with and
// the real path of its file.
std::vector<std::string> FilesOf(void* module, const std::string& path) {
    std::vector<std::string> files{path};
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        files.emplace_back(map->l_name);
    }
    if (std::string real = Canonical(path); !real.empty()) files.push_back(std::move(real));
    return files;
}

bool SameFile(const std::string& a, const std::string& b) { return a == b; }

const char kPermissionsFile[] = "/permissions/libPermissions.so";
#endif

// Runs a loader call inside which a module's entry runs (what: "start" or
// "detach"). No loader lets an exception out of a module's entry pass as a
// result: the process dies. So one is a fault here. Natively it comes out of
// the loader's call; the Windows loader (Wine's) stops it itself and fails the
// call, and then it shows as one more exception that the C++ runtime, which
// every module shares, counts as never caught.
template <typename Call>
void RunModuleEntry(const char* what, const std::string& name, Call call) {
    const int uncaught = std::uncaught_exceptions();
    std::string reason;
    try {
        call();
    } catch (const std::exception& e) {
        reason = fmt::format(": {}", e.what());
    } catch (...) {
        reason = " (no std::exception)";
    }
    if (reason.empty() && std::uncaught_exceptions() <= uncaught) return;
    if (reason.empty()) reason = ", which the loader stopped";
    detail::Fault(fmt::format("an exception left the {} of module {}{}", what, name, reason));
}

// The host's sink list as it stands. A plugin copies it for its own logger;
// the list itself is the host's, and stays as it was, sinks and order.
std::vector<const void*> SinkList() {
    std::vector<const void*> sinks;
    for (const auto& sink : GetLogSinks()) sinks.push_back(sink.get());
    return sinks;
}

void CheckSinkList(const std::vector<const void*>& before, const char* what, const std::string& name) {
    if (SinkList() == before) return;
    detail::Fault(
        fmt::format("the host's log sink list changed across the {} of module {}: a plugin may copy it, "
                    "never change it",
                    what, name));
}

}  // namespace

void* LoadModule(const std::string& path, std::string* error) {
    const std::lock_guard lock(module_mutex);
    last_load_error = 0;
    void* module = nullptr;
    const std::vector<const void*> sinks = SinkList();
    std::string reason;
    RunModuleEntry("start", ModuleName(path), [&] { module = OpenModule(path, &reason); });
    if (error != nullptr) *error = reason;
    CheckSinkList(sinks, "start", ModuleName(path));
    if (module == nullptr) {
        // A module whose start the loader refused may be gone from the
        // process already (Windows unmaps it): whatever of its code it left
        // in the host is a fault.
        detail::DropRegistrationsOfUnloadedModules();
        detail::WriteHostRecord(fmt::format("Plugin {} failed to load", ModuleName(path)));
        detail::Record(
            ops::ModuleLoad{path, nullptr, reason.empty() ? std::string("not loaded") : reason, last_load_error});
        return nullptr;
    }
    detail::WatchModuleFrees(module);
    {
        const std::lock_guard loaded_lock(loaded_mutex);
        Loaded().push_back(LoadedModule{module, FilesOf(module, path)});
    }
    detail::Record(ops::ModuleLoad{path, module, {}, 0});
    return module;
}

unsigned long LastLoadErrorCode() {
    const std::lock_guard lock(module_mutex);
    return last_load_error;
}

void UnloadModule(void* module) {
    if (module == nullptr) return;
    const std::lock_guard lock(module_mutex);
    const auto find = [module](std::vector<LoadedModule>& loaded) {
        return std::find_if(loaded.begin(), loaded.end(), [&](const LoadedModule& m) { return m.handle == module; });
    };
    std::string name;
    {
        const std::lock_guard loaded_lock(loaded_mutex);
        const auto it = find(Loaded());
        if (it != Loaded().end()) name = ModuleName(it->files.front());
    }
    // The module is the host's plugin until its detach has run: a chat line
    // it answers while it removes its command still gets its messaging
    // manager.
    const std::vector<const void*> sinks = SinkList();
    RunModuleEntry("detach", name, [&] { CloseModule(module); });
    CheckSinkList(sinks, "detach", name);
    {
        const std::lock_guard loaded_lock(loaded_mutex);
        const auto it = find(Loaded());
        if (it != Loaded().end()) Loaded().erase(it);
    }
    // Whatever the module left in the host now holds code that has gone.
    detail::DropRegistrationsOfUnloadedModules();
    detail::WriteHostRecord(fmt::format("Plugin {} unloaded", name));
    detail::Record(ops::ModuleUnload{name, module});
}

void AdmitStaticPlugin(const std::string& program_file) {
    std::vector<std::string> files{program_file};
    if (std::string real = Canonical(program_file); !real.empty()) files.push_back(std::move(real));
    const std::lock_guard loaded_lock(loaded_mutex);
    Loaded().push_back(LoadedModule{nullptr, std::move(files)});
}

void ForgetStaticPlugin(const std::string& program_file) {
    const std::lock_guard loaded_lock(loaded_mutex);
    auto& loaded = Loaded();
    std::erase_if(loaded,
                  [&](const LoadedModule& m) { return m.handle == nullptr && m.files.front() == program_file; });
}

namespace detail {

bool IsLoadedModuleFile(const std::string& path) {
    if (path.empty()) return false;
    const std::lock_guard loaded_lock(loaded_mutex);
    const auto known = [](const std::string& name) {
        for (const auto& module : Loaded()) {
            for (const auto& file : module.files) {
                if (SameFile(file, name)) return true;
            }
        }
        return false;
    };
    if (known(path)) return true;
    // The same file by another name: a relative path, or one through links.
    const std::string canonical = Canonical(path);
    return !canonical.empty() && canonical != path && known(canonical);
}

bool IsLoadedModuleBase(const void* base) {
    if (base == nullptr) return false;
    const std::lock_guard loaded_lock(loaded_mutex);
#if defined(_WIN32)
    // A module's handle is its base address.
    return std::any_of(Loaded().begin(), Loaded().end(), [&](const LoadedModule& m) { return m.handle == base; });
#else
    return std::any_of(Loaded().begin(), Loaded().end(), [&](const LoadedModule& m) {
        link_map* map = nullptr;
        Dl_info info{};
        return m.handle != nullptr && dlinfo(m.handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
               dladdr(map->l_ld, &info) != 0 && info.dli_fbase == base;
    });
#endif
}

}  // namespace detail

// Loaded by its full path, from the "permissions" folder beside the host's
// module, which no bare-name search looks in.
void SetPermissionsModule(bool present) {
    const std::lock_guard lock(module_mutex);
    if (present && permissions_module == nullptr) {
        const std::string path = detail::OwnModuleDirectory() + kPermissionsFile;
        std::string error;
        permissions_module = OpenModule(path, &error);
        if (permissions_module == nullptr) {
            fmt::print(stderr, "simhost: cannot load the Permissions stand-in {}: {}\n", detail::Printable(path),
                       detail::Printable(error));
        }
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

namespace {

// Linux runs the handlers given to atexit before the teardown of the modules
// still loaded, and after the teardown a plugin registered at its start: a
// module torn down after this handler ran is torn down because the process
// ends. (Windows tells a module itself, by the detach's lpReserved.)
std::atomic<bool> process_ending{false};
[[maybe_unused]] const bool exit_watched = std::atexit([] { process_ending.store(true); }) == 0;

}  // namespace

// The Permissions stand-in's own note of its entry: attach (1) or detach (0),
// process_ending 1 or 0 as the loader told it, or -1 when its loader tells it
// nothing (Linux), and then the host knows.
extern "C" SIM_API void SimPermissions_Entry(int attach, int process_ending_told) {
    const bool ending = process_ending_told < 0 ? process_ending.load() : process_ending_told != 0;
    const char* moment = attach != 0 ? "attach" : ending ? "detach: process exit" : "detach: unloaded";
    sim::detail::Record(sim::ops::ModuleEntry{"Permissions", moment});
}
