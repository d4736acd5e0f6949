#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# Paths inside the checkout are hashed relative to it, so clones and work trees share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target KelvoPro
exec "$build/app/KelvoPro_artefacts/Release/KelvoPro" "$@"
