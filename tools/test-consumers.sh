#!/usr/bin/env bash
# The engine as applications take it: a shared build installed into a prefix, then consumers
# built against the installed files (a CMake project through find_package, a C program through
# pkg-config, Python through ctypes) and one CMake project that builds the engine itself with
# FetchContent from this working tree. Each sounds a scale (to ALSA's file device, or rendered)
# and checks what came out. Last, the API reference with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${HALCYRA_JOBS:-$(nproc)}
root=$PWD/build/consumers
prefix=$root/prefix
rm -rf "$root"
mkdir -p "$root"
version=$(sed -n 's/^project(halcyra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() { echo "consumers: $*" >&2; exit 1; }

# ALSA's default device writes what it is given to a file: playing needs no sound card.
cat >"$root/asound.conf" <<EOF
pcm.!default {
  type file
  slave.pcm { type null }
  file "$root/device.raw"
  format "raw"
}
EOF
export ALSA_CONFIG_PATH=$root/asound.conf JACK_NO_START_SERVER=1

echo "== the engine as applications take it: install, consumers, API reference"
echo "-- install: shared library, headers, program, packages"
cmake -S . -B "$root/engine" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF -DHALCYRA_DOCS_WERROR=ON -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$root/engine" -j "$jobs"
cmake --install "$root/engine" >/dev/null
[ "$("$prefix/bin/halcyra" --version)" = "halcyra $version" ] || fail "halcyra --version is not $version"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion halcyra)" = "$version" ] || fail "halcyra.pc does not carry version $version"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/Halcyra/HalcyraConfigVersion.cmake" ||
  fail "the CMake package does not carry version $version"
# Only the public API leaves the shared library.
leaked=$(nm -D --defined-only "$prefix/lib/libhalcyra.so" | c++filt | grep -E " (halcyra::detail|pugi)::" || true)
[ -z "$leaked" ] || fail "internal symbols exported: $(echo "$leaked" | head -3)"

echo "-- CMake package: find_package(Halcyra), plays and renders a scale"
cmake -S examples/embed -B "$root/embed-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$root/embed-package"
"$root/embed-package/halcyra_embed" "$root/package-scale.wav" --play
wav_bytes=$(stat -c %s "$root/package-scale.wav")
device_bytes=$(stat -c %s "$root/device.raw")
# 16-bit stereo in the file, float stereo on the device: every frame must have reached it.
[ "$device_bytes" -ge $(((wav_bytes - 44) * 2)) ] || fail "the device got $device_bytes bytes for a $wav_bytes-byte file"

echo "-- pkg-config: a C program plays and renders a scale through the C interface"
rm -f "$root/device.raw"
cc -std=c11 -Wall -Wextra -Werror examples/embed-c/main.c $(pkg-config --cflags --libs halcyra) -lm -pthread \
  -Wl,-rpath,"$prefix/lib" -o "$root/halcyra_embed_c"
"$root/halcyra_embed_c"
[ -s "$root/device.raw" ] || fail "the C program's scale never reached the device"

echo "-- Python ctypes: a C major chord"
python3 tests/capi/capi_ctypes_test.py "$prefix/lib/libhalcyra.so"

echo "-- FetchContent from the working tree: the static library alone, renders a scale"
cmake -S examples/embed -B "$root/embed-fetch" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_FETCH=ON \
  -DFETCHCONTENT_SOURCE_DIR_HALCYRA="$PWD" >/dev/null
cmake --build "$root/embed-fetch" -j "$jobs"
"$root/embed-fetch/halcyra_embed" "$root/fetch-scale.wav"
cmp -s "$root/package-scale.wav" "$root/fetch-scale.wav" || fail "the two builds rendered different scales"

echo "-- API reference"
cmake --build "$root/engine" --target halcyra_docs
