#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Paths inside the checkout are hashed relative to it, so clones and work trees share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The shared precompiled header: the cache cannot see through it which macros a file defines or
# whether it uses the time macros (none does).
export CCACHE_SLOPPINESS=pch_defines,time_macros

# Built with clang, as the tests are: the shared precompiled header is clang's, and without it
# every file parses the framework's headers again.
build=build/release
# A build folder set up with another compiler starts afresh: CMake would drop its options.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target KelvoPro
exec "$build/app/KelvoPro_artefacts/Release/KelvoPro" "$@"
