// Linkage of the host's operations: the plugin imports them from the host's
// module; the module that implements them defines HOST_API_EXPORTS and so
// exports them.
#pragma once

#if defined(_WIN32)
#  if defined(HOST_API_EXPORTS)
#    define HOST_API __declspec(dllexport)
#  else
#    define HOST_API __declspec(dllimport)
#  endif
#else
#  define HOST_API __attribute__((visibility("default")))
#endif
