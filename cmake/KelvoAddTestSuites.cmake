# Run after a test program is built: lists its tests and writes a CTest file with one entry per
# test suite (the program run with --gtest_filter=<suite>.*), so that a suite pays for one
# sanitized program start instead of one per test. Suites named in PER_TEST_SUITES keep one entry
# per test, for tests that need a process of their own. Disabled tests keep an entry each that
# CTest lists as not run.
#
# Variables: TEST_EXECUTABLE, CTEST_FILE, TEST_TIMEOUT (per test), TEST_ENVIRONMENT (a list),
# PER_TEST_SUITES (comma-separated).

cmake_minimum_required(VERSION 3.20)

string(REPLACE "," ";" PER_TEST_SUITES "${PER_TEST_SUITES}")
if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "no test program ${TEST_EXECUTABLE}")
endif()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _errors
  TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${_result}):\n${_output}\n${_errors}")
endif()

string(REPLACE ";" "\\;" _output "${_output}")
string(REPLACE "\n" ";" _lines "${_output}")

set(_suites)
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_tests_${_suite})
    set(_disabled_${_suite})
  elseif(_suite AND _line MATCHES "^  ([^ ]+)( +#.*)?$")
    set(_test "${CMAKE_MATCH_1}")
    if(_suite MATCHES "^DISABLED_|/DISABLED_" OR _test MATCHES "^DISABLED_")
      list(APPEND _disabled_${_suite} "${_test}")
    else()
      list(APPEND _tests_${_suite} "${_test}")
    endif()
  endif()
endforeach()

function(_kelvo_quote out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "$" "\\$" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(_environment "")
if(TEST_ENVIRONMENT)
  _kelvo_quote(_env "${TEST_ENVIRONMENT}")
  set(_environment " ENVIRONMENT ${_env}")
endif()
_kelvo_quote(_program "${TEST_EXECUTABLE}")
get_filename_component(_program_name "${TEST_EXECUTABLE}" NAME)
get_filename_component(_folder "${TEST_EXECUTABLE}" DIRECTORY)
_kelvo_quote(_folder "${_folder}")
# A test that GoogleTest skips shows as skipped when it has an entry of its own.
set(_skip "SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\" ")

set(_content "")
foreach(_suite IN LISTS _suites)
  set(_tests ${_tests_${_suite}})
  list(LENGTH _tests _count)
  string(REGEX REPLACE "(^|/)DISABLED_" "\\1" _shown_suite "${_suite}")
  if(_count GREATER 0)
    if(_suite IN_LIST PER_TEST_SUITES)
      foreach(_test IN LISTS _tests)
        _kelvo_quote(_name "${_suite}.${_test}")
        _kelvo_quote(_filter "--gtest_filter=${_suite}.${_test}")
        string(APPEND _content "add_test(${_name} ${_program} ${_filter})\n"
               "set_tests_properties(${_name} PROPERTIES WORKING_DIRECTORY ${_folder} ${_skip}"
               "TIMEOUT ${TEST_TIMEOUT}${_environment})\n")
      endforeach()
    else()
      # One entry per suite, named after its program too, since two programs may have suites of
      # one name. Its time limit is the sum of its tests' limits, and CTest starts entries with
      # more tests first, which keeps a big suite from being the last to start. No skip pattern:
      # one skipped test must not hide the result of the others.
      math(EXPR _timeout "${TEST_TIMEOUT} * ${_count}")
      _kelvo_quote(_name "${_program_name}:${_suite}")
      _kelvo_quote(_filter "--gtest_filter=${_suite}.*")
      string(APPEND _content "add_test(${_name} ${_program} ${_filter})\n"
             "set_tests_properties(${_name} PROPERTIES WORKING_DIRECTORY ${_folder} TIMEOUT ${_timeout} "
             "COST ${_count}${_environment})\n")
    endif()
  endif()
  foreach(_test IN LISTS _disabled_${_suite})
    string(REGEX REPLACE "^DISABLED_" "" _shown_test "${_test}")
    _kelvo_quote(_name "${_shown_suite}.${_shown_test}")
    _kelvo_quote(_filter "--gtest_filter=${_suite}.${_test}")
    string(APPEND _content "add_test(${_name} ${_program} ${_filter} --gtest_also_run_disabled_tests)\n"
           "set_tests_properties(${_name} PROPERTIES DISABLED TRUE WORKING_DIRECTORY ${_folder} "
           "TIMEOUT ${TEST_TIMEOUT}${_environment})\n")
  endforeach()
endforeach()

file(WRITE "${CTEST_FILE}" "${_content}")
