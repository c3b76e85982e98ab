// SIM_API: what the stand-in host library exports to its users.
#pragma once

#include "host/api.h"

// The host library's exports are the host's, so they share its export macro.
#define SIM_API HOST_API
