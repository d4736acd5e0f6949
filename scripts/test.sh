#!/usr/bin/env bash
# Installs what is missing, builds every library, test and benchmark with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Paths inside the checkout are hashed relative to it, so clones and work trees share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The shared precompiled header: the cache cannot see through it which macros a file defines or
# whether it uses the time macros (none does).
export CCACHE_SLOPPINESS=pch_defines,time_macros

# The sanitized builds use clang, which compiles them about twice as fast as GCC; on a machine
# with two cores that is the difference between a run within the time limit and one over it.
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# A build folder set up with another compiler starts afresh: CMake would drop its options.
for dir in build/test build/tsan; do
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
done

# The benchmarks are built here too, on the libraries the tests already built, and not run: a
# benchmark that stops linking fails the run.
build=build/test
cmake -S . -B "$build" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON \
  -DKELVO_BUILD_TESTS=ON -DKELVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# The virtual display never resets: it would reset whenever its last client left, and a test
# connecting in that moment lost its connection (SIGPIPE) while the other tests came and went.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The thread-crossing toolbox and the concurrent deck, controller, mixer, visuals and stem
# separation tests once more under ThreadSanitizer: a small build of only their targets (JUCE
# included, so that its side of the threads is seen as well).
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Debug -DKELVO_TSAN=ON -DKELVO_BUILD_TESTS=ON \
  >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target kelvo_core_concurrency_tests kelvo_audio_queue_tests \
  kelvo_controllers_midi_concurrency_tests kelvo_controllers_midi_mapper_concurrency_tests \
  kelvo_ui_mixer_concurrency_tests \
  kelvo_controllers_hid_concurrency_tests kelvo_streaming_concurrency_tests kelvo_fake_encoder \
  kelvo_ui_controllers_concurrency_tests kelvo_vfx_engine_concurrency_tests kelvo_stems_concurrency_tests \
  kelvo_settings_concurrency_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$tsan/core/kelvo_core_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$tsan/audio/kelvo_audio_queue_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/controllers/midi/kelvo_controllers_midi_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/controllers/midi/kelvo_controllers_midi_mapper_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/ui/mixer/kelvo_ui_mixer_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/controllers/hid/kelvo_controllers_hid_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/streaming/kelvo_streaming_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  "$tsan/ui/controllers/kelvo_ui_controllers_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$tsan/vfx/engine/kelvo_vfx_engine_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$tsan/stems/kelvo_stems_concurrency_tests"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$tsan/settings/kelvo_settings_concurrency_tests"
