// UTF-8 and UTF-16 text on the host's side: the stand-in's one decoder.
#pragma once

#include <string>

#include "simhost/sim/api.h"

namespace sim {

// Text helpers for the host's side.
SIM_API std::string ToUtf8(const std::u16string& units);
SIM_API std::u16string FromUtf8(const std::string& text);

}  // namespace sim
