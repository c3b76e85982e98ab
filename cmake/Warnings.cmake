# Warnings on and treated as errors in the project's own code (SCALEWASH_WERROR:
# the mutation stage builds its copies with warnings left as warnings).
function(scalewash_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  if(SCALEWASH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The plugin's code: nothing exported, and nothing that pins the module in
# the process after dlclose (GNU unique symbols from header-only libraries).
function(scalewash_plugin_code target)
  scalewash_warnings(${target})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
