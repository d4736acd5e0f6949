# Helpers for the subsystem libraries and their test executables.

# A switch over an enum without a case for every value does not compile.
set(KELVO_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Werror=switch)

option(KELVO_TEST_PROCESS_PER_TEST "Register every test as a CTest entry and process of its own" OFF)

# kelvo_add_library(<name> SOURCES ... [DEPENDS ...])
# A static library of one subsystem folder; includes are relative to the repository root.
function(kelvo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kelvo_juce ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  kelvo_reuse_pch(${name} kelvo_pch)
endfunction()

# kelvo_add_tests(<name> SOURCES ... DEPENDS ... [PRIVATE_DISPLAY] [TIMEOUT seconds]
#                  [PER_TEST_SUITES suite...])
# PRIVATE_DISPLAY: every process of the program gets an X server of its own
# (testing/PrivateDisplay.h), for tests that click or type through the X server, open menus or need
# its keyboard focus, which the windows of tests running beside them would otherwise take.
# TIMEOUT: per test, 300 s unless given.
# One GoogleTest executable per subsystem library, registered with CTest: one CTest entry per test
# suite, whose tests run together in one process (a sanitized start of a big program costs
# seconds); the suites in PER_TEST_SUITES get one entry and process per test. With
# -DKELVO_TEST_PROCESS_PER_TEST=ON every test gets an entry and process of its own.
# Every process runs with HOME and the XDG folders in a fresh temporary folder, so no user file
# is touched.
function(kelvo_add_tests name)
  if(NOT KELVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PRIVATE_DISPLAY" "TIMEOUT" "SOURCES;DEPENDS;PER_TEST_SUITES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR "SERIAL" IN_LIST ARG_DEPENDS OR "SERIAL_TESTS" IN_LIST ARG_DEPENDS)
    message(FATAL_ERROR "kelvo_add_tests(${name}): unknown arguments (SERIAL and SERIAL_TESTS gave way "
                        "to PRIVATE_DISPLAY)")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} kelvo_testing GTest::gtest)
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  # Each test runs in its own process; as position-independent executables the sanitized test
  # programs spent about half of their start-up applying millions of relocations.
  target_link_options(${name} PRIVATE -no-pie)
  target_compile_definitions(${name} PRIVATE KELVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KELVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  kelvo_reuse_pch(${name} kelvo_test_pch)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(_environment)
  if(ARG_PRIVATE_DISPLAY)
    set(_environment KELVO_PRIVATE_DISPLAY=1)
  endif()
  if(KELVO_TEST_PROCESS_PER_TEST)
    set(_props TIMEOUT ${ARG_TIMEOUT})
    if(_environment)
      list(APPEND _props ENVIRONMENT ${_environment})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
    return()
  endif()
  # The suites are listed when the program is built, as gtest_discover_tests does for tests.
  set(_ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  string(REPLACE ";" "," _per_test "${ARG_PER_TEST_SUITES}")
  add_custom_command(
    TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${name}> -DCTEST_FILE=${_ctest_file}
            -DTEST_TIMEOUT=${ARG_TIMEOUT} "-DTEST_ENVIRONMENT=${_environment}"
            "-DPER_TEST_SUITES=${_per_test}" -P ${PROJECT_SOURCE_DIR}/cmake/KelvoAddTestSuites.cmake
    BYPRODUCTS ${_ctest_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_ctest_file})
endfunction()

# kelvo_add_benchmark(<name> SOURCES ... DEPENDS ...)
# A Google Benchmark executable under bench/; built with -DKELVO_BUILD_BENCH=ON, run by hand.
function(kelvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
  kelvo_reuse_pch(${name} kelvo_pch)
endfunction()

# kelvo_add_fuzz_target(<name> SOURCES ... DEPENDS ... SEEDS <folder>...)
# One libFuzzer target from one description. The fuzz build (-DKELVO_BUILD_FUZZ=ON, clang) makes
# <name> from the sources and libraries; every object there is already instrumented, so only the
# link adds libFuzzer. The test build makes the same sources and libraries a plain program that
# feeds every file in the seed folders (the seeds and the reproducers of mended findings) to
# LLVMFuzzerTestOneInput once, under the test build's sanitizers, as the CTest test <name>.seeds.
function(kelvo_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;SEEDS" ${ARGN})
  if(KELVO_BUILD_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
    target_compile_options(${name} PRIVATE ${KELVO_WARNINGS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(NOT KELVO_BUILD_TESTS)
    return()
  endif()
  set(_replay ${name}_replay)
  add_executable(${_replay} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/FuzzReplayMain.cpp)
  target_include_directories(${_replay} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_replay} PRIVATE ${ARG_DEPENDS} kelvo_testing)
  target_compile_options(${_replay} PRIVATE ${KELVO_WARNINGS})
  target_link_options(${_replay} PRIVATE -no-pie)
  set(_folders)
  foreach(_seed ${ARG_SEEDS})
    list(APPEND _folders ${CMAKE_CURRENT_SOURCE_DIR}/${_seed})
  endforeach()
  add_test(NAME ${name}.seeds COMMAND ${_replay} ${_folders})
  set_tests_properties(${name}.seeds PROPERTIES TIMEOUT 300)
endfunction()
