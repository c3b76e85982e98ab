# Fails when the ELF module exports any symbol of its own:
#   cmake -DNM=nm -DMODULE=path/Scalewash.so -P CheckElfExports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE _out ERROR_VARIABLE _err
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "CheckElfExports: ${NM} -D --defined-only ${MODULE} failed: ${_err}")
endif()
string(STRIP "${_out}" _out)
if(NOT _out STREQUAL "")
  message(FATAL_ERROR "CheckElfExports: ${MODULE} exports symbols:\n${_out}")
endif()
message(STATUS "${MODULE} exports nothing")
