// The stand-in host's names as the test side spells them, apart from the
// stand-in's own spelling: the logger it writes its own records on, and
// those records' texts.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// The host's own logger.
inline constexpr char kHostLogger[] = "Host";
// The host's records after a module's unload and after a refused load.
inline std::string PluginUnloadedRecord(std::string_view module) {
    return "Plugin " + std::string(module) + " unloaded";
}
inline std::string PluginFailedToLoadRecord(std::string_view module) {
    return "Plugin " + std::string(module) + " failed to load";
}

}  // namespace harness
