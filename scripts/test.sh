#!/usr/bin/env bash
# Builds both platforms and runs every test: the unit tests natively, the same
# tests of the Windows build under Wine, and the interop checks against
# Info-ZIP, 7-Zip and Python's zipfile. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build="${VT_BUILD_DIR:-$PWD/build}"
jobs="${VT_JOBS:-$(nproc)}"

export VT_WINEPREFIX="$build/wineprefix"
rm -rf "$VT_WINEPREFIX"
mkdir -p "$VT_WINEPREFIX"
cleanup() { WINEPREFIX="$VT_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

cmake -S . -B "$build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/windows" -j "$jobs"

cmake -S . -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVT_WINDOWS_BUILD_DIR="$build/windows" >/dev/null
cmake --build "$build/linux" -j "$jobs"

# Start the prefix once up front so the first test does not pay for it.
WINEDEBUG=-all WINEPREFIX="$VT_WINEPREFIX" wineboot -i >/dev/null 2>&1 || true

ctest --test-dir "$build/linux" --output-on-failure -j "$jobs"
