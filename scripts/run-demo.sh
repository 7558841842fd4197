#!/usr/bin/env bash
# Builds the packer, packs examples/demo and shows what the package holds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build="${VT_BUILD_DIR:-$PWD/build}/linux"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vantorel-pack vt_selfextract

out="$build/demo-package"
# Until the desktop runtime is built, the self-extracting test tool stands in
# for it: the package is a real executable that reads its own archive.
"$build/vantorel-pack" examples/demo -o "$out" --runtime "$build/tests/interop/vt_selfextract"
"$build/vantorel-pack" --inspect "$out"
