# The cases of a compile check file (game_call_check.cpp, reply_check.cpp):
# each begins with a line "#if defined(NAME)" or "#elif defined(NAME)",
# followed by one or more lines "// error: REGEX", the errors it may fail with
# (a regular expression over the compiler's messages and notes; one for each
# compiler's wording). Included by this folder's CMakeLists.txt and by
# expect_compile_error.cmake, so the file alone says its cases.

# Sets names_var to the names of the cases of check_file, in order, and
# errors_prefix_NAME to each one's expected errors. A case without an error
# line, a name given twice or a file without a case stops with one line.
function(read_compile_cases check_file names_var errors_prefix)
  file(STRINGS ${check_file} _lines)
  set(_names)
  set(_current)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^#(el)?if defined\\(([A-Za-z0-9_]+)\\)$")
      if(_current AND NOT _errors_${_current})
        message(FATAL_ERROR "${check_file}: the case ${_current} names no error (a line \"// error: REGEX\" after it)")
      endif()
      set(_current ${CMAKE_MATCH_2})
      if(_current IN_LIST _names)
        message(FATAL_ERROR "${check_file}: the case ${_current} is given twice")
      endif()
      list(APPEND _names ${_current})
      set(_errors_${_current})
      set(_reading TRUE)
    elseif(_reading AND _line MATCHES "^ *// error: (.+)$")
      list(APPEND _errors_${_current} "${CMAKE_MATCH_1}")
    else()
      set(_reading FALSE)
      if(_line MATCHES "^#(el)?if ")
        message(FATAL_ERROR "${check_file}: \"${_line}\" is no case: a case begins \"#if defined(NAME)\" or \"#elif defined(NAME)\"")
      endif()
    endif()
  endforeach()
  if(_current AND NOT _errors_${_current})
    message(FATAL_ERROR "${check_file}: the case ${_current} names no error (a line \"// error: REGEX\" after it)")
  endif()
  if(NOT _names)
    message(FATAL_ERROR "${check_file}: no case (\"#if defined(NAME)\" and its \"// error: REGEX\" lines)")
  endif()
  set(${names_var} ${_names} PARENT_SCOPE)
  foreach(_name IN LISTS _names)
    set(${errors_prefix}_${_name} ${_errors_${_name}} PARENT_SCOPE)
  endforeach()
endfunction()
