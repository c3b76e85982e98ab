// The host's side of the command registry that the module loader needs.
#pragma once

namespace sim::detail {

// Drops the registrations whose callback code lives in a module that is no
// longer loaded: each is a fault, and its callback is never destroyed, since
// its code is gone.
void DropRegistrationsOfUnloadedModules();

}  // namespace sim::detail
