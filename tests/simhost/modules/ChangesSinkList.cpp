// A careless plugin that changes the host's sink list instead of copying it:
// with SIMHOST_TEST_SINKS "add" its start appends a sink of its own; with
// "reorder" its detach reverses the list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <spdlog/sinks/null_sink.h>

#include "host/log.h"

namespace {

bool Asked(const char* what) {
    const char* asked = std::getenv("SIMHOST_TEST_SINKS");
    return asked != nullptr && std::strcmp(asked, what) == 0;
}

void Start() {
    if (Asked("add")) GetLogSinks().push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
}

void Detach() {
    if (Asked("reorder")) std::reverse(GetLogSinks().begin(), GetLogSinks().end());
}

}  // namespace

#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Start();
    if (reason == DLL_PROCESS_DETACH) Detach();
    return TRUE;
}
#else
__attribute__((constructor)) static void OnLoad() { Start(); }
__attribute__((destructor)) static void OnUnload() { Detach(); }
#endif
