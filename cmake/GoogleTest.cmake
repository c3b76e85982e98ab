# GoogleTest as GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main on every platform: Debian's installed libraries natively,
# and, when cross-building, Debian's sources (/usr/src/googletest) built with
# the cross compiler. Also brings scalewash_discover_tests: with DISCOVERY_MODE
# PRE_TEST a cross-built program is asked for its tests when they run (one
# Wine start per program), so building needs no emulator.
include_guard(GLOBAL)
include(GoogleTest)

if(CMAKE_CROSSCOMPILING)
  set(SCALEWASH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources for cross builds")
  if(NOT EXISTS ${SCALEWASH_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing from ${SCALEWASH_GOOGLETEST_SOURCE}: "
                        "install the Debian package googletest")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Static libraries, so that test programs need no GoogleTest DLL.
  set(_scalewash_shared_libs ${BUILD_SHARED_LIBS})
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${SCALEWASH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(BUILD_SHARED_LIBS ${_scalewash_shared_libs})
  # GoogleTest's own build names the GTest:: aliases too, in recent versions.
  foreach(_target gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_target})
      add_library(GTest::${_target} ALIAS ${_target})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# A test program's GoogleTest cases as CTest tests, asked of the program when
# they run (DISCOVERY_MODE PRE_TEST). Under Wine that start may make a Wine
# prefix first (cmake/wine-run without SCALEWASH_WINEPREFIX), which alone
# takes seconds: longer than the 5 s gtest_discover_tests waits by default.
if(CMAKE_CROSSCOMPILING)
  set(SCALEWASH_DISCOVERY_TIMEOUT 120)
else()
  set(SCALEWASH_DISCOVERY_TIMEOUT 5)
endif()
function(scalewash_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${SCALEWASH_DISCOVERY_TIMEOUT} ${ARGN})
endfunction()
