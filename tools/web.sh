#!/usr/bin/env bash
# Builds the web page: the engine compiled to WebAssembly with emscripten, its binding, the page's
# scripts, into build-web/site/; then serves that folder on http://127.0.0.1:8080/.
#
#   bash tools/web.sh                 build and serve (Ctrl-C stops the server)
#   bash tools/web.sh --build-only    build only
#
# HALCYRA_WASM_SIMD=OFF builds without WebAssembly SIMD, into build-web-scalar/ (for comparing
# the two: HALCYRA_COMPARE_SITE=build-web-scalar/site node web/bench/budgets.js).
#
# The libraries the engine links (pugixml, libsoxr, libsndfile with its FLAC and Ogg Vorbis
# decoders) are built for the web from the Debian source packages of the versions the native
# build uses, once, into build-web/deps/; a change of that list or of their flags builds them again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

serve=1
case "${1:-}" in
  --build-only) serve=0 ;;
  "") ;;
  *) echo "usage: bash tools/web.sh [--build-only]" >&2; exit 2 ;;
esac

bash tools/setup.sh

# emscripten's JS optimizer finds Debian's acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
simd=${HALCYRA_WASM_SIMD:-ON}
out=build-web
[ "$simd" = ON ] || out=build-web-scalar
deps=$root/$out/deps
prefix=$deps/prefix

fetch_sources() { # Debian source packages, through apt with a private list of source indexes
  local apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  # As root, apt downloads as its sandbox user, who may not write to this folder.
  if [ "$(id -u)" -eq 0 ]; then options+=(-o APT::Sandbox::User=root); fi
  apt-get "${options[@]}" -qq update
  (cd "$deps/src" && apt-get "${options[@]}" -qq source --download-only "${packages[@]}" >/dev/null)
  for dsc in "$deps"/src/*.dsc; do
    (cd "$deps/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
  done
}

build_dep() { # source folder, cmake options...
  local source=$1; shift
  local log=$source/build-web.log
  # Configure checks that run what they compile (libogg's type sizes) run it on node, without
  # its fetch, which this emscripten's output would take for its way to read the .wasm file.
  { emcmake cmake -S "$source" -B "$source/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
      -DBUILD_SHARED_LIBS=OFF "$@" &&
    cmake --build "$source/build-web" -j "$jobs" &&
    cmake --install "$source/build-web"; } >"$log" 2>&1 || { cat "$log"; echo "web: building $source failed" >&2; exit 1; }
}

# The page's libsndfile reads FLAC and Ogg Vorbis, nothing else: WAV files go to the engine's own
# reader, and nothing on the page writes a sound file. In this copy of its source every test of
# a file's open mode is the constant SFM_READ (a file opened to be written is refused with its
# "bad mode parameter for file open"), every other container is "not recognised", and Ogg Opus is
# "compiled without Ogg/Opus support"; so the link leaves out every writer and encoder (FLAC's,
# Vorbis's with its tables), the other containers with their codecs, and Opus. Fails when the
# source is not as expected.
read_only_libsndfile() { # libsndfile's source folder
  local src=$1/src file sources=()
  for file in "$src"/*.c; do [[ $(basename "$file") == test_* ]] || sources+=("$file"); done
  sed -i 's|^#define SNDFILE_COMMON_H$|&\n\n/* This build only reads: every file is open for reading. */\n#define PSF_FILE_MODE(psf) SFM_READ|' "$src/common.h"
  sed -i -e 's/psf->file\.mode \([!=]=\)/PSF_FILE_MODE (psf) \1/g' -e 's/switch (psf->file\.mode)/switch (PSF_FILE_MODE (psf))/' "${sources[@]}"
  # The one test left: a file opened for anything but reading is refused.
  sed -i 's/^\tif (PSF_FILE_MODE (psf) != SFM_READ && PSF_FILE_MODE (psf) != SFM_WRITE && PSF_FILE_MODE (psf) != SFM_RDWR)$/\tif (psf->file.mode != SFM_READ)/' "$src/sndfile.c"
  sed -i -E '/error = (ogg|flac)_open /!s/^(\t+)error = [a-z0-9]+_open \(psf\) ;$/\1error = SF_ERR_UNRECOGNISED_FORMAT ;/' "$src/sndfile.c"
  # Setting a FLAC file's compression level starts its encoder, also on a file open for reading.
  sed -i 's/^\t\t\tif (psf->have_written)$/\t\t\tif (PSF_FILE_MODE (psf) != SFM_WRITE || psf->have_written)/' "$src/flac.c"
  sed -i 's|^#if HAVE_EXTERNAL_XIPH_LIBS$|#if 0 /* without Opus */|' "$src/ogg_opus.c"
  [ "$(grep -h 'psf->file\.mode [!=]=' "${sources[@]}")" = $'\tif (psf->file.mode != SFM_READ)' ] &&
    [ "$(grep -o 'error = [a-z0-9]*_open (psf)' "$src/sndfile.c" | sort | tr '\n' ,)" = 'error = flac_open (psf),error = ogg_open (psf),' ] &&
    grep -q '^#define PSF_FILE_MODE' "$src/common.h" && grep -q 'SFM_WRITE || psf->have_written)$' "$src/flac.c" &&
    grep -q '^#if 0 /\* without Opus \*/$' "$src/ogg_opus.c" ||
    { echo "web: libsndfile's source is not as expected: no read-only build of it" >&2; exit 1; }
}

# libsndfile's external codecs: Ogg, Vorbis, FLAC, and Opus, without which its build takes none
# (its link leaves Opus out).
packages=(pugixml libsoxr libogg libvorbis flac opus libsndfile)
# The codecs and libsndfile are built for size and linked with the engine's link-time
# optimisation: they are downloaded before the first key. pugixml and libsoxr keep -O3.
small=("-DCMAKE_C_FLAGS_RELEASE=-Oz -DNDEBUG -flto")
# What the libraries are built from: a change of any of it builds them again.
recipe="${packages[*]} ${small[*]} $(declare -f read_only_libsndfile | sha256sum | cut -c1-16)"
if [ "$(cat "$prefix/.complete" 2>/dev/null)" != "$recipe" ]; then
  echo "== web: building ${packages[*]} for the web"
  rm -rf "$deps"
  fetch_sources
  source_of() { ls -d "$deps"/src/"$1"-*/; }
  # Most of a library's build here is its configure checks, each on one core: the libraries that
  # need none of the others build side by side, then libogg's users, then libsndfile.
  waited=0
  wait_for() { for pid in "$@"; do wait "$pid" || waited=1; done; [ "$waited" -eq 0 ] || exit 1; }
  build_dep "$(source_of pugixml)" -DPUGIXML_BUILD_TESTS=OFF & pugixml=$!
  build_dep "$(source_of libsoxr)" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_VR32=OFF & soxr=$!
  # Opus's source package lacks the file its CMake build includes to pick a default build type
  # (this build names its own).
  touch "$(source_of opus)/opus_buildtype.cmake"
  build_dep "$(source_of opus)" -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_PROGRAMS=OFF -DOPUS_BUILD_TESTING=OFF "${small[@]}" & opus=$!
  build_dep "$(source_of libogg)" -DINSTALL_DOCS=OFF "${small[@]}"
  build_dep "$(source_of libvorbis)" "${small[@]}" & vorbis=$!
  build_dep "$(source_of flac)" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF "${small[@]}" & flac=$!
  wait_for "$pugixml" "$soxr" "$opus" "$vorbis" "$flac"
  read_only_libsndfile "$(source_of libsndfile)"
  build_dep "$(source_of libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON "${small[@]}"
  echo "$recipe" >"$prefix/.complete"
fi

echo "== web: the engine and its binding"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig emcmake cmake -S . -B "$out/cmake" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DHALCYRA_WERROR=ON -DHALCYRA_WASM_SIMD="$simd" -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF \
  -DHALCYRA_EMBED_RECORDINGS=OFF >/dev/null
cmake --build "$out/cmake" -j "$jobs" --target halcyra_web

site=$out/site
rm -rf "$site"
mkdir -p "$site/examples"
cp web/*.html web/*.css web/*.webmanifest web/sw.js web/package.json "$site/"
cp -r web/js web/icons "$site/"
cp "$out/cmake/src/wasm/halcyra_web.js" "$out/cmake/src/wasm/halcyra_web.wasm" "$site/"
cp examples/*.mid "$site/examples/"
# The instruments: each document with its recordings, which the page downloads zone by zone.
for instrument in assets/*/; do cp -r "$instrument" "$site/"; done
# What the service worker keeps for offline visits, under a name that changes with the files.
(cd "$site" && find . -type f ! -name sw.js ! -name 'bench*' ! -path './js/bench*' ! -name '*.md' | sed 's|^\./||' | sort |
  python3 -c 'import hashlib, json, sys
files = [line.strip() for line in sys.stdin if line.strip()]
digest = hashlib.sha256()
for name in files: digest.update(name.encode()); digest.update(open(name, "rb").read())
json.dump({"version": digest.hexdigest()[:16], "files": files}, open("offline.json", "w"), indent=1)')
echo "== web: site in $site"

if [ "$serve" -eq 1 ]; then
  echo "== web: serving http://127.0.0.1:8080/ (Ctrl-C stops)"
  exec python3 -m http.server 8080 --bind 127.0.0.1 --directory "$site"
fi
