// How the platform calls ModuleEntry. This file comes last in the module, so
// on Linux the attach runs after every other static initialiser of the module
// and, as on Windows, the detach runs before the module's teardown.
#include "plugin/lifecycle.h"

#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return ModuleEntry(reason); }

#else

namespace {

__attribute__((constructor)) void OnModuleLoad() { ModuleEntry(1); }
__attribute__((destructor)) void OnModuleUnload() { ModuleEntry(0); }

}  // namespace

#endif
