// The host's log sinks, for the module loader.
#pragma once

#include <string>

namespace sim::detail {

// The name of the host's own logger.
inline constexpr const char kHostLogger[] = "Host";

// Writes one info record of the host's own through every sink of the host's
// list, as a server logs what happened to a plugin. A sink whose formatter's
// code has left the process is a fault, and writes nothing.
void WriteHostRecord(const std::string& text);

}  // namespace sim::detail
