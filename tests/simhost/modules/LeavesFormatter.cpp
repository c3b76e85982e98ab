// A careless plugin: at its start it sets a pattern through a logger of its
// own over the host's sinks, so every host sink holds a formatter whose code
// is this module's. With SIMHOST_TEST_REFUSE_START set, its start then fails,
// and on Windows the loader unmaps it at once.
#include <cstdlib>

#include <spdlog/logger.h>

#include "host/log.h"

namespace {

bool Start() {
    spdlog::logger careless("Careless", GetLogSinks().begin(), GetLogSinks().end());
    careless.set_pattern("careless %v");
    return std::getenv("SIMHOST_TEST_REFUSE_START") == nullptr;
}

}  // namespace

#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? (Start() ? TRUE : FALSE) : TRUE;
}
#else
__attribute__((constructor)) static void OnLoad() { static_cast<void>(Start()); }
#endif
