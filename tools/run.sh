#!/usr/bin/env bash
# Sets up the machine, builds Halcyra and does its main job: renders an example score with the
# built-in piano to a WAV file (out/prelude.wav by default).
#   bash tools/run.sh [SCORE] [OUT.wav]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_BUILD_TESTS=OFF \
  -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target halcyra_cli

score=${1:-examples/prelude_c_major.txt}
out=${2:-out/$(basename "${score%.*}").wav}
mkdir -p "$(dirname "$out")"
build/release/halcyra render "$score" -o "$out"
echo "wrote $out"
