# Third-party libraries, all from Debian's packages. nlohmann/json, spdlog and
# fmt are used header-only everywhere, so the plugin module carries its own
# hidden copy and depends on no shared library of theirs.
# SPDLOG_NO_TLS: spdlog then keeps no thread-local copy of the thread id, so
# the plugin module has no thread-local storage at all, which the loader
# would keep per thread after the module has left the process (and which
# LeakSanitizer then reads after it is gone).
add_library(scalewash_thirdparty INTERFACE)
target_compile_definitions(scalewash_thirdparty INTERFACE FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL SPDLOG_NO_TLS)

if(CMAKE_CROSSCOMPILING)
  # Cross builds must not search the build machine's /usr/include, which
  # holds its C library too: take only the three libraries' folders.
  set(_xinclude ${CMAKE_BINARY_DIR}/third_party_include)
  file(MAKE_DIRECTORY ${_xinclude})
  foreach(_lib nlohmann spdlog fmt)
    if(NOT EXISTS ${_xinclude}/${_lib})
      file(CREATE_LINK /usr/include/${_lib} ${_xinclude}/${_lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(scalewash_thirdparty SYSTEM INTERFACE ${_xinclude})
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(fmt 9 REQUIRED)
  find_package(spdlog 1.10 REQUIRED)
  target_link_libraries(scalewash_thirdparty INTERFACE nlohmann_json::nlohmann_json)
  target_include_directories(scalewash_thirdparty SYSTEM INTERFACE
    $<TARGET_PROPERTY:fmt::fmt-header-only,INTERFACE_INCLUDE_DIRECTORIES>
    $<TARGET_PROPERTY:spdlog::spdlog_header_only,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
