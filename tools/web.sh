#!/usr/bin/env bash
# Builds the web page: the engine compiled to WebAssembly with emscripten, its binding, the page's
# scripts, into build-web/site/; then serves that folder on http://127.0.0.1:8080/.
#
#   bash tools/web.sh                 build and serve (Ctrl-C stops the server)
#   bash tools/web.sh --build-only    build only
#
# The libraries the engine links (pugixml, libsoxr, libsndfile) are built for the web from the
# Debian source packages of the versions the native build uses, once, into build-web/deps/.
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
# Keep emscripten's cache of system libraries inside the build folder when the system's
# cache is not writable (a user who is not root).
if [ ! -w /usr/share/emscripten/cache ]; then export EM_CACHE=$root/build-web/emcache; fi
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
deps=$root/build-web/deps
prefix=$deps/prefix

fetch_sources() { # Debian source packages, through apt with a private list of source indexes
  local apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  [ "$(id -u)" -ne 0 ] && options+=(-o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" -qq update
  (cd "$deps/src" && apt-get "${options[@]}" -qq source --download-only pugixml libsoxr libsndfile)
  for dsc in "$deps"/src/*.dsc; do
    (cd "$deps/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
  done
}

build_dep() { # source folder, cmake options...
  local source=$1; shift
  emcmake cmake -S "$source" -B "$source/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$source/build-web" -j "$jobs" >/dev/null
  cmake --install "$source/build-web" >/dev/null
}

if [ ! -f "$prefix/.complete" ]; then
  echo "== web: building pugixml, libsoxr and libsndfile for the web"
  rm -rf "$deps"
  fetch_sources
  build_dep "$(ls -d "$deps"/src/pugixml-*/)" -DPUGIXML_BUILD_TESTS=OFF
  build_dep "$(ls -d "$deps"/src/libsoxr-*/)" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_VR32=OFF
  build_dep "$(ls -d "$deps"/src/libsndfile-*/)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
  touch "$prefix/.complete"
fi

echo "== web: the engine and its binding"
PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig emcmake cmake -S . -B build-web/cmake -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  -DHALCYRA_WERROR=ON -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build build-web/cmake -j "$jobs" --target halcyra_web

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
mkdir -p "$site/examples"
cp web/*.html web/*.css "$site/"
cp -r web/js "$site/js"
cp build-web/cmake/src/wasm/halcyra_web.js build-web/cmake/src/wasm/halcyra_web.wasm "$site/"
cp examples/*.mid "$site/examples/"
echo "== web: site in $site"

if [ "$serve" -eq 1 ]; then
  echo "== web: serving http://127.0.0.1:8080/ (Ctrl-C stops)"
  exec python3 -m http.server 8080 --bind 127.0.0.1 --directory "$site"
fi
