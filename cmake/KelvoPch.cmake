# Shared precompiled headers, clang only. Nearly every file reaches the framework through the
# engine's header, and parsing and instantiating it was most of each file's compile time. One
# header for the libraries and one for the test programs are compiled once and reused by every
# target. Files compiled at another optimisation level set SKIP_PRECOMPILE_HEADERS: clang refuses
# a header built at another level.
# The DSP module stays out: its SIMD overload of jmax breaks explicit jmax<int64> calls in files
# that never asked for it.
option(KELVO_SHARED_PCH "Reuse one precompiled header across the targets (clang)" ON)

if(KELVO_SHARED_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_kelvo_pch_headers
    <algorithm> <array> <atomic> <cmath> <cstdint> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <thread> <vector>
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_utils/juce_audio_utils.h>)

  add_library(kelvo_pch STATIC cmake/PrecompiledHeader.cpp)
  target_link_libraries(kelvo_pch PRIVATE kelvo_juce)
  # Without the time stamp the compiler cache can store the header and the files that use it.
  target_compile_options(kelvo_pch PRIVATE ${KELVO_WARNINGS} -Xclang -fno-pch-timestamp)
  target_precompile_headers(kelvo_pch PRIVATE ${_kelvo_pch_headers})

  if(KELVO_BUILD_TESTS)
    add_library(kelvo_test_pch STATIC cmake/PrecompiledHeader.cpp)
    target_link_libraries(kelvo_test_pch PRIVATE kelvo_juce GTest::gtest)
    target_compile_options(kelvo_test_pch PRIVATE ${KELVO_WARNINGS} -Xclang -fno-pch-timestamp)
    target_precompile_headers(kelvo_test_pch PRIVATE ${_kelvo_pch_headers} <gtest/gtest.h>)
  endif()
endif()

# kelvo_reuse_pch(<target> <pch target>): the target compiles with the shared header if it exists.
function(kelvo_reuse_pch target pch)
  if(TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()
