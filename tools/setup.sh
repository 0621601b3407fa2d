#!/usr/bin/env bash
# Installs every Debian package Halcyra needs to build, test and run. Idempotent:
# packages already present are not touched, and apt is only asked when one is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libsndfile1-dev libsoxr-dev portaudio19-dev libasound2-dev libcli11-dev
  sox libsox-fmt-all alsa-utils
  # live playing: MIDI input (RtMidi, JACK's client library) and a JACK server for its tests
  librtmidi-dev libjack-jackd2-dev jackd2
  # setpriv: the programs a test starts get SIGTERM when the test dies
  util-linux
  # the program's man page, generated from its help
  help2man
  # the API reference (the halcyra_docs target)
  doxygen
  # the C interface's test from Python (ctypes)
  python3
  # the ARM64 stage: the cross compiler, and qemu to run what it builds
  g++-aarch64-linux-gnu qemu-user-static
  # The web build and its browser tests: emscripten (its JS optimizer needs node-acorn), Debian's
  # source packages of the engine's libraries (dpkg-dev unpacks them), and the browser.
  emscripten node-acorn dpkg-dev nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# npm: Debian's package, unless the installed Node.js brings its own.
command -v npm >/dev/null 2>&1 || dpkg -s npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
