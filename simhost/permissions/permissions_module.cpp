// The stand-in for the Permissions plugin: a module of its own that answers
// through the function the host hands it when it loads the module.
#include <atomic>
#include <cstdio>

#include "host/permissions.h"

#if defined(_WIN32)
#  define PERMISSIONS_EXPORT __declspec(dllexport)
#else
#  define PERMISSIONS_EXPORT __attribute__((visibility("default")))
#endif

namespace {
std::atomic<Permissions::QueryFunction> answer{nullptr};
}  // namespace

extern "C" PERMISSIONS_EXPORT void SimPermissions_Connect(Permissions::QueryFunction host_answer) {
    answer.store(host_answer);
}

// Before the host has connected the module, nobody holds anything.
extern "C" PERMISSIONS_EXPORT bool Permissions_IsPlayerHasPermission(const FString& eos_id,
                                                                     const FString& permission) {
    const Permissions::QueryFunction query = answer.load();
    if (query == nullptr) {
        std::fprintf(stderr, "Permissions stand-in: asked before the host connected it\n");
        return false;
    }
    return query(eos_id, permission);
}
