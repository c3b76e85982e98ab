// What the host knows of the plugin modules it has loaded.
#pragma once

#include <string>

namespace sim::detail {

// Whether path (UTF-8) is the file of a plugin module the host loaded and
// has not unloaded.
bool IsLoadedModuleFile(const std::string& path);

}  // namespace sim::detail
