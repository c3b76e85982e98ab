// SIM_API: what the stand-in host library exports to its users.
#pragma once

#include "host/api.h"

#if defined(_WIN32)
#  define SIM_API HOST_API
#else
#  define SIM_API __attribute__((visibility("default")))
#endif
