// The stand-in for the Permissions plugin: a module of its own that answers
// from the host's world. Whoever loaded it (the host, or a plugin that found
// it on the search path), it asks the host in the process for each answer, as
// a plugin linked to the host would.
#include <atomic>
#include <cstdio>

#include "host/permissions.h"

#if defined(_WIN32)
#  include <windows.h>
#  define PERMISSIONS_EXPORT __declspec(dllexport)
#else
#  include <dlfcn.h>
#  define PERMISSIONS_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::atomic<Permissions::QueryFunction> answer{nullptr};  // found at the first query

// The host's answer, exported by the stand-in host's module.
Permissions::QueryFunction HostAnswer() {
    constexpr const char kHostAnswer[] = "SimPermissions_Answer";
#if defined(_WIN32)
    const HMODULE host = GetModuleHandleW(L"simhost.dll");
    return host != nullptr ? reinterpret_cast<Permissions::QueryFunction>(
                                 reinterpret_cast<void*>(GetProcAddress(host, kHostAnswer)))
                           : nullptr;
#else
    return reinterpret_cast<Permissions::QueryFunction>(dlsym(RTLD_DEFAULT, kHostAnswer));
#endif
}

// Tells the host in the process of the module's entry, so that its record
// shows when the module came and left, and why it left.
void NoteEntry(int attach, int process_ending) {
    using Note = void (*)(int, int);
    constexpr const char kHostNote[] = "SimPermissions_Entry";
#if defined(_WIN32)
    const HMODULE host = GetModuleHandleW(L"simhost.dll");
    const auto note =
        host != nullptr ? reinterpret_cast<Note>(reinterpret_cast<void*>(GetProcAddress(host, kHostNote))) : nullptr;
#else
    const auto note = reinterpret_cast<Note>(dlsym(RTLD_DEFAULT, kHostNote));
#endif
    if (note != nullptr) note(attach, process_ending);
}

}  // namespace

#if defined(_WIN32)
// lpReserved is not null at a detach because the process is ending.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) NoteEntry(1, 0);
    if (reason == DLL_PROCESS_DETACH) NoteEntry(0, reserved != nullptr ? 1 : 0);
    return TRUE;
}
#else
__attribute__((constructor)) static void OnModuleLoad() { NoteEntry(1, -1); }
__attribute__((destructor)) static void OnModuleUnload() { NoteEntry(0, -1); }
#endif

// With no host in the process, nobody holds anything.
extern "C" PERMISSIONS_EXPORT bool Permissions_IsPlayerHasPermission(const FString& eos_id, const FString& permission) {
    Permissions::QueryFunction query = answer.load();
    if (query == nullptr) {
        query = HostAnswer();
        answer.store(query);
    }
    if (query == nullptr) {
        std::fprintf(stderr, "Permissions stand-in: asked with no host in the process\n");
        return false;
    }
    return query(eos_id, permission);
}
