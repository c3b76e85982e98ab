#include "plugin/module_entry.h"

#include <exception>

#include "plugin/lifecycle.h"
#include "plugin/log_channel.h"

namespace {

// An exception must not cross the operating system's loader, so a failed
// load is told to the operator on the log channel instead.
void ReportLoadFailure(const char* what) { PluginLog().Error(what); }

bool Attach() {
    try {
        PluginLoad();
        return true;
    } catch (const std::exception& error) {
        ReportLoadFailure(error.what());
    } catch (...) {
        ReportLoadFailure("unknown error while loading");
    }
    return false;
}

}  // namespace

int ModuleEntry(unsigned long reason) {
    if (reason == kProcessAttach) return Attach() ? 1 : 0;
    if (reason == kProcessDetach) PluginUnload();
    return 1;
}
