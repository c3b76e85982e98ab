// Hands events to the listener, one at a time, in the order they happen.
#pragma once

#include "simhost/sim/events.h"

namespace sim::detail {

// Whether a listener is set; test this before building an event.
bool Listening();
void Emit(const Event& event);

}  // namespace sim::detail
