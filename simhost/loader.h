// What the platform's loader knows about the modules in the process.
#pragma once

#include <string>

namespace sim::detail {

// The base address of the module whose code or data holds address, or null.
const void* ModuleBaseOf(const void* address);
// The folder of the stand-in host's own module, as an absolute path (UTF-8).
std::string OwnModuleDirectory();

// Windows: from now on the module's calls of FreeLibrary pass the host first,
// which reports one made while the process ends (the loader's rules forbid
// freeing a module then). Elsewhere nothing.
void WatchModuleFrees(void* module);

}  // namespace sim::detail
