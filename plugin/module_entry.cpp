#include "plugin/module_entry.h"

#include "plugin/lifecycle.h"
#include "plugin/exception_boundary.h"

int ModuleEntry(unsigned long reason, Detach why) {
    // An exception must not cross the operating system's loader, so a failed
    // load, or a host call that throws while the module is unloaded, is told
    // to the operator on the log channel instead.
    if (reason == kProcessAttach) return RunContained([] { PluginLoad(); }, "unknown error while loading") ? 1 : 0;
    if (reason == kProcessDetach) RunContained([why] { PluginUnload(why); }, "unknown error while unloading");
    return 1;
}
