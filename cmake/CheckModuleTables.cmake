# Checks the import and export tables of a Windows module, as
# `objdump -p` prints them:
#   cmake -DOBJDUMP=... -DMODULE=path/Scalewash.dll -DHOST_DLL=simhost.dll
#         [-DRUNTIME_DLLS=libstdc++-6.dll;...] -P CheckModuleTables.cmake
# The module may import only from HOST_DLL, from the C and C++ runtime the
# host shares with its plugins (RUNTIME_DLLS) and from Windows' own DLLs, so
# it loads with nothing beside it but what the host has: no other plugin
# (Permissions.dll is bound at its first use, not at load). It must export
# nothing.
cmake_minimum_required(VERSION 3.25)
foreach(_var OBJDUMP MODULE HOST_DLL)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "CheckModuleTables: pass -D${_var}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE _dump ERROR_VARIABLE _err RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "CheckModuleTables: ${OBJDUMP} -p ${MODULE} failed: ${_err}")
endif()

# Windows' own DLLs: the C runtime that ships with Windows and the system API.
set(_system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ntdll.dll shell32.dll ole32.dll
  oleaut32.dll ws2_32.dll bcrypt.dll gdi32.dll shlwapi.dll)
string(TOLOWER "${HOST_DLL}" _host)
set(_runtime_dlls)
foreach(_dll IN LISTS RUNTIME_DLLS)
  get_filename_component(_dll "${_dll}" NAME)
  string(TOLOWER "${_dll}" _dll)
  list(APPEND _runtime_dlls ${_dll})
endforeach()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" _lines "${_dump}")
set(_imports)
set(_foreign)
set(_imports_host OFF)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^DLL Name: " "" _dll "${_line}")
  string(STRIP "${_dll}" _dll)
  list(APPEND _imports ${_dll})
  string(TOLOWER "${_dll}" _lower)
  if(_lower STREQUAL _host)
    set(_imports_host ON)
    continue()
  endif()
  if(_lower IN_LIST _system_dlls OR _lower IN_LIST _runtime_dlls OR _lower MATCHES "^api-ms-win-")
    continue()
  endif()
  list(APPEND _foreign ${_dll})
endforeach()

if(NOT _imports_host)
  list(APPEND _problems "it does not import from the host ${HOST_DLL}")
endif()
if(_foreign)
  list(JOIN _foreign ", " _text)
  list(APPEND _problems "it imports from ${_text}, which is neither the host ${HOST_DLL}, its runtime nor a Windows DLL")
endif()

# "Number in: Export Address Table N" counts the exports; a module without an
# export directory has no such line.
set(_exports 0)
if(_dump MATCHES "Number in:[\r\n\t ]+Export Address Table[\t ]+([0-9a-fA-F]+)")
  math(EXPR _exports "0x${CMAKE_MATCH_1}")
endif()
if(_exports GREATER 0)
  string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _at)
  string(SUBSTRING "${_dump}" ${_at} -1 _names)
  string(FIND "${_names}" "\n\n" _end)
  string(SUBSTRING "${_names}" 0 ${_end} _names)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\r\n]+" _names "${_names}")
  list(JOIN _names "; " _text)
  list(APPEND _problems "it exports ${_exports} entries (${_text})")
endif()

get_filename_component(_name ${MODULE} NAME)
list(JOIN _imports ", " _import_text)
if(_problems)
  list(JOIN _problems "; " _text)
  message(FATAL_ERROR "${_name} is not fit to install: ${_text}. Imports: ${_import_text}")
endif()
message(STATUS "${_name} imports from ${_import_text} and exports ${_exports} entries")
