# Windows x86-64 with Debian's MinGW-w64 (posix threads). Every program and
# DLL shares one C and C++ runtime, MinGW's DLLs (libstdc++, libgcc,
# winpthread), which sit beside the programs: the way a live host's plugins
# share the host's /MD runtime. A plugin module then takes nothing of its own
# from the runtime at a load (a statically linked runtime takes thread-local
# slots at every load, and Windows has 1,088 of them), so it can be loaded and
# unloaded any number of times.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")
set(SCALEWASH_OBJDUMP ${_mingw}-objdump CACHE STRING "objdump that reads PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A DLL without a dllexport of its own exports nothing: GNU ld would
# otherwise export every symbol when none is marked.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--exclude-all-symbols")

# The shared runtime's DLLs, copied beside the programs (CMakeLists.txt) and
# shipped in the trial kit.
set(SCALEWASH_RUNTIME_DLLS)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll} OUTPUT_VARIABLE _file
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_file "${_file}" REALPATH)
  list(APPEND SCALEWASH_RUNTIME_DLLS "${_file}")
endforeach()
set(SCALEWASH_RUNTIME_DLLS "${SCALEWASH_RUNTIME_DLLS}" CACHE INTERNAL "MinGW's runtime DLLs, shared by every module")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
