# The Python the tests run: the Debian interpreter ./dev provisions
# (/usr/bin/python3, for which it installs python3-jsonschema), not whichever
# python3 comes first in PATH, which may be a pyenv or virtualenv shim without
# the project's modules. -DPython3_EXECUTABLE=FILE names another. Either way,
# configuring says which one it is and whether it has jsonschema, which the
# config schema's test needs.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "the Python the tests run (./dev provisions /usr/bin/python3)")
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import jsonschema"
                  RESULT_VARIABLE _scalewash_no_jsonschema OUTPUT_QUIET ERROR_QUIET)
  if(_scalewash_no_jsonschema)
    message(WARNING "the tests' Python ${Python3_EXECUTABLE} has no jsonschema module, so the test "
                    "server.config_schema will fail: install python3-jsonschema (./dev test does, for "
                    "/usr/bin/python3) or configure with -DPython3_EXECUTABLE=/usr/bin/python3")
  else()
    message(STATUS "the tests' Python: ${Python3_EXECUTABLE} (with jsonschema)")
  endif()
endif()
