#include "plugin/module_entry.h"

#include "plugin/lifecycle.h"
#include "plugin/exception_boundary.h"

int ModuleEntry(unsigned long reason, Detach why) {
    // An exception that crosses the operating system's loader ends the process.
    if (reason == kProcessAttach) return RunContained([] { PluginLoad(); }, "unknown error while loading") ? 1 : 0;
    if (reason == kProcessDetach) RunContained([why] { PluginUnload(why); }, "unknown error while unloading");
    return 1;
}
