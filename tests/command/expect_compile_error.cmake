# cmake -DCHECK_FILE=FILE -DCASE=NAME -P expect_compile_error.cmake -- COMPILER FLAGS...
# Compiles FILE with NAME defined and passes only when the compiler fails with
# one of the errors the case names (compile_cases.cmake says how a check file
# holds its cases): a case that compiles, or that fails with another error (a
# typo, say), fails the test with one line and the compiler's output.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/compile_cases.cmake)
get_filename_component(_file_name ${CHECK_FILE} NAME)
read_compile_cases(${CHECK_FILE} _names _errors)
if(NOT CASE IN_LIST _names)
  message(FATAL_ERROR "${_file_name} has no case ${CASE} (it has: ${_names})")
endif()

set(_command)
set(_after_separator FALSE)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(_index RANGE 1 ${_last})
  if(_after_separator)
    list(APPEND _command "${CMAKE_ARGV${_index}}")
  elseif(CMAKE_ARGV${_index} STREQUAL "--")
    set(_after_separator TRUE)
  endif()
endforeach()
if(NOT _command)
  message(FATAL_ERROR "no compiler given (after --)")
endif()

# The compilers' plain wording: no quotes of the locale's.
set(ENV{LC_ALL} C)
execute_process(COMMAND ${_command} -D${CASE} ${CHECK_FILE}
  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
if(_result EQUAL 0)
  message(FATAL_ERROR "${_file_name}, case ${CASE}: it compiles, but the compiler should reject it")
endif()
foreach(_error IN LISTS _errors_${CASE})
  if(_output MATCHES "${_error}")
    message(STATUS "${_file_name}, case ${CASE}: rejected as expected (${_error})")
    return()
  endif()
endforeach()
string(REPLACE ";" " or " _wanted "${_errors_${CASE}}")
message(FATAL_ERROR "${_file_name}, case ${CASE}: the compiler failed, but with none of the errors the case names "
  "(${_wanted}); its output:\n${_output}")
