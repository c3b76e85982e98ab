// How the platform calls ModuleEntry. On Windows the loader calls DllMain,
// with detach before the module's static objects are torn down. On Linux the
// attach runs as the module's last initialiser (this file comes last in the
// module), and the detach is registered at the end of the attach, after
// everything the attach created: teardown runs in reverse order of
// registration, so the detach comes first, at dlclose and at process exit
// alike, and then the log channel and the settings go. The dynamic loader of
// Linux lets a module be closed from a teardown at exit, so the detach is
// told the module is unloaded at both.
#include "plugin/module_entry.h"

#if defined(_WIN32)
#  include <windows.h>

// lpReserved is not null at a detach when the process is ending: then every
// module is being detached anyway, and the loader's rules forbid loading or
// freeing one.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    return ModuleEntry(reason, reserved != nullptr ? Detach::ProcessEnding : Detach::ModuleUnloaded);
}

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
