// How the platform calls ModuleEntry. On Windows the loader calls DllMain,
// with detach before the module's static objects are torn down. On Linux the
// attach runs as the module's last initialiser (this file comes last in the
// module), and the detach is registered at the end of the attach, after
// everything the attach created: teardown runs in reverse order of
// registration, so the detach comes first, at dlclose and at process exit
// alike, and then the log channel and the settings go.
#include "plugin/module_entry.h"

#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return ModuleEntry(reason); }

#else

namespace {

struct DetachAtTeardown {
    ~DetachAtTeardown() { ModuleEntry(kProcessDetach); }
};

__attribute__((constructor)) void OnModuleLoad() {
    ModuleEntry(kProcessAttach);
    static DetachAtTeardown detach;
}

}  // namespace

#endif
