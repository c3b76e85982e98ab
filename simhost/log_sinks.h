// The host's log sinks, for the module loader.
#pragma once

namespace sim::detail {

// Gives every sink the host ever handed out, that is still alive, a formatter
// of the host's own, so none keeps an object whose code is in a plugin.
void ResetSinkFormatters();

// After a load the loader refused: every recording sink of the host's whose
// formatter's code is no longer in the process gets one of the host's own,
// the old one never run or destroyed. Sinks of other kinds are left alone.
void DropSinkFormattersWithoutCode();

}  // namespace sim::detail
