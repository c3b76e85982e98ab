// A careless plugin whose module entry lets an exception out: at its start
// when SIMHOST_TEST_THROW_AT is "start", at its detach when it is "detach".
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

void ThrowIf(const char* moment) {
    const char* at = std::getenv("SIMHOST_TEST_THROW_AT");
    if (at != nullptr && std::strcmp(at, moment) == 0) throw std::runtime_error(std::string("careless ") + moment);
}

}  // namespace

#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ThrowIf("start");
    if (reason == DLL_PROCESS_DETACH) ThrowIf("detach");
    return TRUE;
}
#else
__attribute__((constructor)) static void OnLoad() { ThrowIf("start"); }
__attribute__((destructor)) static void OnUnload() { ThrowIf("detach"); }
#endif
