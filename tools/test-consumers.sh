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
# One include root, everything under halcyra/, nothing of the engine's own build in a consumer's
# flags (RtMidi's -D__UNIX_JACK__ came through pkg-config, before).
read -r -a cflags <<<"$(pkg-config --cflags halcyra)"
[ ${#cflags[@]} -eq 1 ] && [ "$(realpath -m "${cflags[0]#-I}")" = "$prefix/include" ] ||
  fail "pkg-config --cflags gives \"${cflags[*]}\", not -I$prefix/include alone"
targets=$prefix/lib/cmake/Halcyra/HalcyraTargets.cmake
grep -q INTERFACE_COMPILE_DEFINITIONS "$targets" && fail "the CMake package hands consumers compile definitions"
grep -q 'INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/include"$' "$targets" ||
  fail "the CMake package's include directories are not <prefix>/include alone"
ls "$prefix/include" | grep -qvx halcyra && fail "more than halcyra/ in $prefix/include: $(ls "$prefix/include")"
# Every installed header compiles on that include path alone.
(cd "$prefix/include" && find halcyra -name '*.h' | sort | sed 's/.*/#include <&>/') >"$root/every-header.cpp"
c++ -std=c++20 -fsyntax-only $(pkg-config --cflags halcyra) "$root/every-header.cpp" ||
  fail "the installed headers do not compile with $(pkg-config --cflags halcyra) alone"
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
# Without a device it says so and renders all the same, as the README's snippet does (the
# machine's own ALSA configuration offers no device where there is no sound card).
if ! ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf "$root/embed-package/halcyra_embed" "$root/no-device.wav" --play \
    2>"$root/no-device.err"; then
  fail "without a device the C++ example failed: $(cat "$root/no-device.err")"
fi
cmp -s "$root/package-scale.wav" "$root/no-device.wav" || fail "without a device the C++ example rendered another scale"

echo "-- pkg-config: a C program plays and renders a scale through the C interface"
rm -f "$root/device.raw"
cc -std=c11 -Wall -Wextra -Werror examples/embed-c/main.c $(pkg-config --cflags --libs halcyra) -lm -pthread \
  -Wl,-rpath,"$prefix/lib" -o "$root/halcyra_embed_c"
"$root/halcyra_embed_c"
[ -s "$root/device.raw" ] || fail "the C program's scale never reached the device"
# Without a device it says why (it printed "embed-c: play: " and no reason, before): the machine's own
# ALSA configuration offers none where there is no sound card.
if said=$(ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf "$root/halcyra_embed_c" 2>&1); then
  echo "consumers: this machine has an audio device; the no-device message is not checked"
else
  echo "$said" | grep -q '^embed-c: play: .' || fail "without a device the C program said: $said"
fi

echo "-- the default (static) install: a C program linked with the README's line, exactly"
static_prefix=$root/static-prefix
if [ -n "${HALCYRA_STATIC_BUILD:-}" ]; then # the normal build of tools/test.sh, installed as it is
  cmake --install "$HALCYRA_STATIC_BUILD" --prefix "$static_prefix" >/dev/null
else
  cmake -S . -B "$root/static" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF \
    -DHALCYRA_BUILD_PROGRAM=OFF -DCMAKE_INSTALL_PREFIX="$static_prefix" >/dev/null
  cmake --build "$root/static" -j "$jobs"
  cmake --install "$root/static" >/dev/null
fi
mkdir -p "$root/c-static"
cp examples/embed-c/main.c "$root/c-static/"
rm -f "$root/device.raw"
(cd "$root/c-static" && export PKG_CONFIG_PATH=$static_prefix/lib/pkgconfig &&
  cc main.c $(pkg-config --cflags --libs halcyra) && ./a.out) || fail "the README's C line failed on the static install"
[ -s "$root/device.raw" ] || fail "the static C program's scale never reached the device"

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
