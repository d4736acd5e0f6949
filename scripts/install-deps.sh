#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Kelvo Pro needs.
# Idempotent and quiet when everything is present; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential clang libclang-rt-14-dev cmake ninja-build ccache pkg-config git lld
  juce-modules-source patch
  libasound2-dev libjack-jackd2-dev jackd2
  libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libxcomposite-dev libxrender-dev
  libcurl4-openssl-dev libgl-dev libgl1-mesa-dri
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libsndfile1-dev
  libsqlite3-dev libtag1-dev libopencv-dnn-dev libonnx-dev libprotobuf-dev
  libhidapi-dev libgif-dev libwebp-dev
  libfftw3-dev
  ffmpeg libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox wmctrl fonts-dejavu-core desktop-file-utils
  fonts-tlwg-loma-otf fonts-lohit-deva fonts-ipafont-gothic fonts-droid-fallback fonts-nanum
  python3 python3-onnx
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
