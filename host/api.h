// Linkage of the host's operations: the plugin imports them from the host's
// module, the stand-in host (built with SIMHOST_BUILDING) exports them.
#pragma once

#if defined(_WIN32)
#  if defined(SIMHOST_BUILDING)
#    define HOST_API __declspec(dllexport)
#  else
#    define HOST_API __declspec(dllimport)
#  endif
#else
#  define HOST_API __attribute__((visibility("default")))
#endif
