// The faults the stand-in host caught.
#pragma once

#include <string>
#include <vector>

#include "simhost/sim/api.h"

namespace sim {

// Faults the host caught: a double free, a free of a pointer it never gave or
// of null, an unknown key, a field read from an object of the wrong class.
// Each is also printed to stderr at once, with the pointer or key.
SIM_API std::vector<std::string> Faults();
SIM_API void ClearFaults();
// When set (the fuzzers set it), a fault aborts the process at once.
SIM_API void SetAbortOnFault(bool abort_on_fault);

}  // namespace sim
