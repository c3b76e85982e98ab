// Faults the host catches: recorded, printed to stderr at once, and fatal
// when the abort switch is on.
#pragma once

#include <string>

namespace sim::detail {

void Fault(std::string message);
// For faults after which no valid result can be given (an unknown key).
[[noreturn]] void FatalFault(std::string message);

}  // namespace sim::detail
