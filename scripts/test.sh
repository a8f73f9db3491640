#!/usr/bin/env bash
# Builds the project and runs every test: a normal build, then the same tests under
# AddressSanitizer with UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer, then short bounded fuzz runs. As root on a fresh Debian machine it first
# installs the packages the build needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

k3v_install_packages
jobs=$(nproc)

section "Build and test (release with debug info)"
k3v_configure build -DK3V_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

section "Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
k3v_configure build-asan -DK3V_WERROR=ON -DK3V_SANITIZE=address,undefined -DK3V_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

section "Concurrency tests under ThreadSanitizer (clang, with -Wthread-safety)"
CC=clang CXX=clang++ k3v_configure build-tsan -DK3V_WERROR=ON -DK3V_SANITIZE=thread -DK3V_BENCH=OFF \
  -DK3V_GUI=OFF -DK3V_THREAD_SAFETY=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L "$K3V_TSAN_LABELS"

if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  section "Short fuzz runs"
  CC=clang CXX=clang++ k3v_configure build-fuzz -DK3V_FUZZ=ON -DK3V_SANITIZE=address,undefined \
    -DK3V_BENCH=OFF -DK3V_GUI=OFF
  cmake --build build-fuzz -j "$jobs" --target $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
  for f in fuzz/fuzz_*.cpp; do
    name=$(basename "$f" .cpp)
    corpus=fuzz/corpus/${name#fuzz_}
    mkdir -p build-fuzz/corpus/"$name"
    echo "fuzzing $name for 20 s"
    build-fuzz/fuzz/"$name" -max_total_time=20 -rss_limit_mb=2048 build-fuzz/corpus/"$name" \
      $( [ -d "$corpus" ] && echo "$corpus" ) >build-fuzz/"$name".log 2>&1 \
      || { tail -50 build-fuzz/"$name".log; exit 1; }
    tail -1 build-fuzz/"$name".log
  done
fi

section "All tests passed"
