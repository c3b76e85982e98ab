// What the stand-in host does at a fault. The faults themselves are entries
// of the record (ops::Fault, simhost/sim/record.h), each also printed to
// stderr at once.
#pragma once

#include "simhost/sim/api.h"

namespace sim {

// When set (the fuzzers set it), a fault aborts the process at once.
SIM_API void SetAbortOnFault(bool abort_on_fault);

}  // namespace sim
