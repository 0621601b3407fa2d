#!/usr/bin/env bash
# Sets up the machine, builds Halcyra and runs every test: the normal build (warnings are
# errors), the ARM64 cross build with its tests under qemu, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the threaded and live tests,
# the engine as applications take it (install, consumers, API reference), a short run of each
# fuzz target, and the web page in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
fuzz_seconds=${HALCYRA_FUZZ_SECONDS:-45}
configure() { # dir, cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DHALCYRA_WERROR=ON "$@" >/dev/null
}
build() { # dir, cmake options...
  configure "$@"
  cmake --build "$1" -j "$jobs"
}
# A test stops every process it starts, however it ends: no JACK server of the live tests may
# outlive its test (their children get SIGTERM from the kernel when the test dies). A server whose
# parent is no longer one of the tests' programs has outlived its test; one whose parent still is
# belongs to a test still running (another run's, on a shared machine).
no_servers_left() {
  local file pid parent left tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do # a server told to stop may take a moment to go
    left=""
    for file in /proc/[0-9]*/cmdline; do
      pid=${file#/proc/}; pid=${pid%/cmdline}
      { tr '\0' ' ' <"$file"; } 2>/dev/null | grep -q 'jackd -n halcyra-test-' || continue
      parent=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$pid/stat" 2>/dev/null) || continue
      { tr '\0' ' ' <"/proc/$parent/cmdline"; } 2>/dev/null | grep -q 'halcyra_' || left+=" $pid"
    done
    [ -z "$left" ] && return 0
    sleep 1
  done
  echo "the tests left JACK servers running, processes$left"; exit 1
}

echo "== normal build"
build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j "$jobs"
no_servers_left

echo "-- ${SECONDS} s so far"
echo "== ARM64: cross-built, tested under qemu, its renders against the x86-64 ones"
HALCYRA_JOBS="$jobs" bash tools/test-arm64.sh build/release/halcyra

echo "-- ${SECONDS} s so far"
echo "== address + undefined-behaviour sanitizers"
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=address,undefined -DHALCYRA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

if compgen -G "tests/threaded/*.cpp" >/dev/null; then
  echo "-- ${SECONDS} s so far"
  echo "== thread sanitizer (threaded tests)"
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_SANITIZE=thread -DHALCYRA_BUILD_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target halcyra_threaded_tests halcyra_live_tests
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads
  no_servers_left
fi

echo "-- ${SECONDS} s so far"; HALCYRA_JOBS="$jobs" HALCYRA_STATIC_BUILD=build/release bash tools/test-consumers.sh # install, consumers, API reference
echo "-- ${SECONDS} s so far"
echo "== fuzzing, ${fuzz_seconds} s per target"
build build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALCYRA_SANITIZE=address,undefined -DHALCYRA_BUILD_FUZZ=ON -DHALCYRA_BUILD_TESTS=OFF -DHALCYRA_BUILD_BENCH=OFF
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
  # libFuzzer's own exit code is lost in the pipe above; a finding leaves a crash file.
  if ls crash-* leak-* timeout-* oom-* >/dev/null 2>&1; then
    echo "fuzzer $name found a failing input:"; ls crash-* leak-* timeout-* oom-* 2>/dev/null; exit 1
  fi
done

echo "-- ${SECONDS} s so far"
echo "== web page: the WebAssembly build in headless Chromium"
bash tools/test-web.sh

echo "== all tests passed in ${SECONDS} s"
