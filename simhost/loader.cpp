// What the platform's loader knows about the modules in the process.
#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <climits>
#  include <cstdlib>
#endif

#include <cstring>

#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim::detail {

#if defined(_WIN32)

// Answers questions about the modules in the process from the loader's own records, through Win32
// calls in one half and dladdr in the other. ModuleBaseOf turns an address into a module base, and
// that base then leads to a file name or to the host's knowledge of its loaded plugins. The
// Windows half also catches what plugins do while the process ends: WatchModuleFrees points a
// module's import at WatchedFreeLibrary, and CheckCallWhileEnding traces a host call back to its
// caller. Both rely on ProcessEnding and report through Fault.
const void* ModuleBaseOf(const void* address) {
    HMODULE module = nullptr;
    // The lookup must leave the reference count alone: an added reference would keep the module
    // mapped after its owner frees it.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

namespace {

// Whether the process is ending: the loader is detaching every module.
bool ProcessEnding() {
    using InProgress = BOOLEAN(WINAPI*)();
    // Resolved by name once, at the first call; if ntdll does not export it, the process counts as
    // not ending.
    static const auto in_progress = reinterpret_cast<InProgress>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    return in_progress != nullptr && in_progress() != 0;
}

// The loader's own FreeLibrary, reached by its export and never through an
// import slot: the watch below rewrites slots, and the host's own may be
// among them, since a plugin path that names the stand-in host itself loads
// the module already in the process. Called through that slot, the watch
// would call itself without end.
BOOL LoaderFreeLibrary(HMODULE module) {
    using Free = BOOL(WINAPI*)(HMODULE);
    static const auto free_library = reinterpret_cast<Free>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "FreeLibrary")));
    return free_library(module);
}

BOOL WINAPI WatchedFreeLibrary(HMODULE module) {
    if (ProcessEnding()) {
        wchar_t name[MAX_PATH] = {};
        GetModuleFileNameW(module, name, MAX_PATH);
        std::u16string units;
        for (const wchar_t* u = name; *u != 0; ++u) units.push_back(static_cast<char16_t>(*u));
        Fault(
            fmt::format("a plugin freed {} while the process ends: the loader's rules forbid loading or freeing "
                        "a module then",
                        ToUtf8(units)));
    }
    return LoaderFreeLibrary(module);
}

}  // namespace

void CheckCallWhileEnding(const char* what, const void* caller) {
    // The host's own work passes first, so only calls from outside it cost a module lookup.
    if (InHost() || !ProcessEnding()) return;
    const void* base = ModuleBaseOf(caller);
    // A return address outside every loaded plugin is no plugin's call and is not reported.
    if (base == nullptr || !IsLoadedModuleBase(base)) return;
    Fault(
        fmt::format("plugin {} called {} while the process ends: every other thread has stopped wherever it was, "
                    "so a module touches nothing of the host then",
                    ModuleFileName(base), what));
}

std::string ModuleFileName(const void* base) {
    wchar_t name[32768] = {};
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(base)), name, 32768);
    if (n == 0) return "?";
    std::u16string units(name, name + n);
    const auto slash = units.find_last_of(u"\\/");
    return ToUtf8(slash == std::u16string::npos ? units : units.substr(slash + 1));
}

// Rewrites the module's import slot of FreeLibrary, wherever it imports it from.
void WatchModuleFrees(void* module) {
    auto* base = static_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The image is mapped, so each offset in its headers counts from base.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return;
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0;
         ++dll) {
        // Names are read from this table because the loader has already overwritten the FirstThunk
        // table with addresses; a descriptor without it cannot be searched by name.
        if (dll->OriginalFirstThunk == 0) continue;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        // The two tables run in step: entry i of names describes slot i, and a zero entry ends
        // them.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name, and its value must not be taken for an offset to
            // one.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), "FreeLibrary") != 0) continue;
            DWORD protection = 0;
            // Import slots are usually read-only once loaded, so the page is opened for the write
            // and its former protection put back afterwards.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(&WatchedFreeLibrary);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

std::string OwnModuleDirectory() {
    // The function's own address serves as the address known to lie in the host's module.
    const auto* module =
        static_cast<HMODULE>(const_cast<void*>(ModuleBaseOf(reinterpret_cast<const void*>(&OwnModuleDirectory))));
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(const_cast<HMODULE>(module), buffer, 32768);
    std::u16string path;
    for (DWORD i = 0; i < n; ++i) path.push_back(static_cast<char16_t>(buffer[i]));
    const auto slash = path.find_last_of(u"\\/");
    // "C:\host\sim.dll" gives "C:\host"; a path without a slash, as when the call fails and n is
    // 0, gives ".".
    return ToUtf8(slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash));
}

#else

void WatchModuleFrees(void*) {}

void CheckCallWhileEnding(const char*, const void*) {}

std::string ModuleFileName(const void* base) {
    Dl_info info{};
    // dladdr reports failure with 0, and may succeed without a file name, so both are tested.
    if (base == nullptr || dladdr(base, &info) == 0 || info.dli_fname == nullptr) return "?";
    const std::string path = info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    // The loader may hold a relative name; realpath makes it absolute and follows links, and if it
    // fails the name is used as it stands.
    const std::string path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#endif

}  // namespace sim::detail
