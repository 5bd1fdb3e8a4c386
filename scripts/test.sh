#!/usr/bin/env bash
# Builds kav and its tests and runs the whole suite. With --sanitize the build uses
# AddressSanitizer and UndefinedBehaviorSanitizer, and any report fails the run; with --thread it
# uses ThreadSanitizer, and any report of a race or a lock taken out of order fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

build=build
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TESTS=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DKAV_SANITIZE=ON -DKAV_TESTS=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--thread" ]; then
  build=build-tsan
  options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TSAN=ON -DKAV_TESTS=ON)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
fi
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
