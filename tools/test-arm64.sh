#!/usr/bin/env bash
# The engine on ARM64: cross-builds the library, the program and the tests with Debian's
# g++-aarch64-linux-gnu against Debian's arm64 packages of the dependencies, and runs the tests
# under qemu-user-static.
#
# The arm64 packages are downloaded by apt with a state and a cache of their own under
# build/arm64-sysroot/ and unpacked there with dpkg-deb; the host's package system never hears
# of the architecture, so nothing of the host is pulled in or upgraded.
#
# Left to the native stages: the tests of the device and of MIDI input (tests/threaded/: they
# start JACK servers and play through PortAudio) and the man page's (help2man runs the program it
# describes). The tests that start the program run it under qemu too.
#
# Last, the examples rendered by the ARM64 program agree with the x86-64 program's renders (the
# native build's, given as the first argument) to -120 dB.
#
#   tools/test-arm64.sh build/release/halcyra
set -euo pipefail
native=$(realpath "${1:?the native build of the halcyra program, e.g. build/release/halcyra}")
cd "$(dirname "$0")/.."

jobs=${HALCYRA_JOBS:-$(nproc)}
root=$PWD/build/arm64-sysroot
sysroot=$root/root
build=build/arm64

# What the engine, the program and the tests build against; apt adds what these depend on.
packages=(libc6-dev libstdc++6 libpugixml-dev libsndfile1-dev libsoxr-dev portaudio19-dev libasound2-dev
          libcli11-dev librtmidi-dev libjack-jackd2-dev libgtest-dev libgmock-dev)

make_sysroot() {
  local apt=$root/apt
  rm -rf "$root"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$sysroot"
  : >"$apt/status"
  # The host's own Debian archives, for arm64.
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed 's/^Types: deb$/Types: deb\nArchitectures: arm64/' "$list" >"$apt/sources.list.d/$(basename "$list")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(\[[^]]*\] \)\?\(http.*\)/deb [arch=arm64] \2/p' /etc/apt/sources.list >"$apt/sources.list.d/host.list"
  fi
  local options=(-o "Dir::State=$apt" -o "Dir::State::Lists=$apt/lists" -o "Dir::State::status=$apt/status"
                 -o "Dir::Cache=$apt/cache" -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "APT::Architecture=arm64" -o "APT::Architectures::=arm64" -o "Debug::NoLocking=1")
  apt-get "${options[@]}" update -qq
  apt-get "${options[@]}" install -qq -y --download-only --no-install-recommends "${packages[@]}" >/dev/null
  for deb in "$apt"/cache/archives/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  # Links to absolute paths (libfoo.so -> /lib/aarch64-linux-gnu/libfoo.so.1) would lead to the
  # host's files: they lead into the sysroot instead.
  find "$sysroot" -type l -lname '/*' | while read -r link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
  done
  printf '%s\n' "${packages[@]}" >"$root/packages"
}

if ! printf '%s\n' "${packages[@]}" | cmp -s - "$root/packages" 2>/dev/null; then
  echo "-- arm64 sysroot: downloading and unpacking Debian's arm64 packages"
  make_sysroot
fi

echo "-- cross-build"
cmake -S . -B "$build" -G Ninja -DHALCYRA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DHALCYRA_SYSROOT="$sysroot" -DHALCYRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target halcyra_cli halcyra_tests halcyra_allocation_tests halcyra_capi_test halcyra_embed

echo "-- the kernel's fast loops in NEON"
# qemu shows that the ARM64 code is right, not that it is fast: the read, the mix and the ramps
# must be vectorised (NEON arithmetic on four floats or two doubles at once).
kernel=$build/CMakeFiles/halcyra.dir/src/halcyra3/kernel
for loop in Kernel::wavetable Kernel::mix Kernel::panMix Kernel::changeGain Kernel::envelope; do
  count=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn -C "$kernel"/Kernel*.cpp.o | awk -v f="halcyra::$loop(" '
    /^[0-9a-f]+ <.*>:$/ { inside = index($0, "<" f) > 0; next }
    inside && /\tf(mla|mul|add|sub)\tv[0-9]+\.(4s|2d)/ { n++ }
    END { print n + 0 }')
  echo "$loop: $count NEON vector operations"
  [ "$count" -gt 0 ] || { echo "arm64: $loop is not vectorised" >&2; exit 1; }
done

# JACK keeps a metadata database in /dev/shm whose files the ARM64 libjack and the host's cannot
# share: each prints "Build signature doesn't match environment" on meeting the other's, into the
# standard error the program's tests read, here and in the stages after this one. What runs under
# qemu gets a /dev/shm of its own where the system allows a mount namespace.
with_own_shm() {
  local how
  for how in "--mount" "--user --map-root-user --mount"; do
    # shellcheck disable=SC2086 # the options are words
    if unshare $how --propagation private true 2>/dev/null; then
      unshare $how --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' sh "$@"
      return
    fi
  done
  "$@"
}

echo "-- tests under qemu"
with_own_shm ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "^Cli.TheManPage|_NOT_BUILT$"

echo "-- the examples rendered on ARM64 and on x86-64"
qemu=(qemu-aarch64-static -L "$sysroot")
renders=$build/renders
mkdir -p "$renders"
for score in examples/*.mid examples/*.txt; do
  name=$(basename "${score%.*}")
  "$native" render "$score" -q --float -o "$renders/$name.x86-64.wav"
  with_own_shm "${qemu[@]}" "$build/halcyra" render "$score" -q --float -o "$renders/$name.arm64.wav"
  # The difference's peak, in dB of full scale (sox reports -inf for none).
  peak=$(sox -m -v 1 "$renders/$name.x86-64.wav" -v -1 "$renders/$name.arm64.wav" -n stats 2>&1 | sed -n 's/^Pk lev dB *//p' | awk '{print $1}')
  echo "$name: the renders differ by at most $peak dB"
  awk -v p="$peak" 'BEGIN { exit !(p == "-inf" || p + 0 <= -120) }' || { echo "arm64: $name differs by more than -120 dB" >&2; exit 1; }
done
