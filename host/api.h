// Linkage of the host's operations: the plugin imports them from the host's
// module; the module that implements them defines HOST_API_EXPORTS and so
// exports them. On Windows no host operation may be called while the process
// ends (a detach whose lpReserved is not null): the loader has stopped every
// other thread wherever it was, holding whatever lock it held.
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
