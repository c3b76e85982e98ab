// The two platform calls that find the file of a module from an address
// inside it. On Windows these are the system's; elsewhere the stand-in host
// gives the same calls from the loader's own knowledge of the module.
#pragma once

#include "host/strings.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <cstdint>
#  include "host/api.h"
using BOOL = int;
using DWORD = std::uint32_t;
using HMODULE = void*;
using LPCSTR = const char*;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
HOST_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR name_or_address, HMODULE* module);
HOST_API DWORD GetModuleFileNameW(HMODULE module, WIDECHAR* buffer, DWORD size);
#endif
