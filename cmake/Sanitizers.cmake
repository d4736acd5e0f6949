# Sanitizer builds apply to every target, JUCE included, so that reports are complete.
if(KELVO_SANITIZE AND KELVO_TSAN)
  message(FATAL_ERROR "KELVO_SANITIZE and KELVO_TSAN cannot be combined")
endif()

if(KELVO_SANITIZE)
  set(_kelvo_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_kelvo_san})
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The framework's inline pixel accessors step back by an unsigned offset, which clang's
    # pointer check reports from every file that uses them.
    add_compile_options(-fno-sanitize=pointer-overflow)
    # The runtime as a shared library, as GCC links it: the allocation tests put their own malloc
    # in front of the sanitizer's and reach it through the dynamic linker.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE _kelvo_asan_rt OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_kelvo_asan_rt_dir "${_kelvo_asan_rt}" DIRECTORY)
    add_link_options(-shared-libsan "-Wl,-rpath,${_kelvo_asan_rt_dir}")
  endif()
endif()

if(KELVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz build instruments every object for coverage, the framework's too; only the fuzz targets
# link libFuzzer itself (kelvo_add_fuzz_target), so their libraries are those of the test build.
if(KELVO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVO_BUILD_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
