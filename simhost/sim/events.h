// Listening to the host: every observable event in order, and a hook into
// the plugin's function lookups.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "simhost/sim/api.h"

namespace sim {

// Everything observable, in the order it happens, for listeners such as the
// simulated server's event stream.
struct Event {
    enum class Kind { Registered, Unregistered, Chat, Reply, ColourSet, PermissionQuery, Log, ModuleEntry };
    Kind kind{};
    std::string player{};  // Chat, Reply, PermissionQuery
    std::string text{};    // command, chat text, reply text, permission, log payload
    std::string actor{};   // ColourSet
    std::int32_t region = 0, colour = 0;
    std::array<float, 4> rgba{};
    bool granted = false;
    std::string logger{}, level{};
    std::string module{}, moment{};  // ModuleEntry: as the trace's ModuleEntry
};
// The listener runs on the thread of the event, one event at a time; it must
// not write to the host's log sinks.
SIM_API void SetEventListener(std::function<void(const Event&)> listener);

// Runs hook each time the plugin looks a function key up, before the address
// is handed over: a way to change the world part-way through a command (a
// player leaving while the command runs). Set it only while no command runs;
// an empty hook removes it.
SIM_API void SetFunctionLookupHook(std::function<void(const char* key)> hook);

}  // namespace sim
