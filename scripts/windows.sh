#!/usr/bin/env bash
# Cross-builds KAV and its tests for 64-bit Windows with MinGW-w64 and runs them under Wine,
# headless: the unit tests, then the end-to-end runs beside the Linux binary, and Ghostscript's
# reading of the font subsets that the unit tests made under Wine through the Linux suite (both
# of which scripts/test.sh builds in build/; they are built here when they are missing).
# The Windows binary is build-windows/kav.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

# A fresh Wine of its own, without a display, Mono or Gecko, and whose spooler finds no CUPS
# server (so it has no printer at all).
scratch=$(mktemp -d /tmp/kav-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export CUPS_SERVER=$scratch/no-cups-server
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
cleanup() {
  "$wineserver" -k 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
"$wine" wineboot --init > /dev/null 2>&1
"$wineserver" -w

# The build runs its generators under the same Wine.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TESTS=ON > /dev/null
cmake --build build-windows -j "$(nproc)"
if [ ! -x build/kav ] || [ ! -x build/tests/kav_tests ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_TESTS=ON > /dev/null
  cmake --build build -j "$(nproc)" --target kav kav_tests
fi

echo "Unit tests under Wine"
mkdir "$scratch/font-documents"
(cd build-windows/tests && KAV_FONT_DOCUMENTS="Z:$scratch/font-documents" "$wine" ./kav_tests.exe \
  --gtest_brief=1) | tee "$scratch/unit-tests.log"
# A crash under Wine can still end with status 0: the summary must show that every test passed.
if ! grep -q '^\[  PASSED  \]' "$scratch/unit-tests.log" ||
  grep -q '^\[  FAILED  \]' "$scratch/unit-tests.log"; then
  echo "The unit tests did not all pass under Wine" >&2
  exit 1
fi
echo "Heap checks under Wine"
# Wine's checking heap fills each freed block, so that a thread that ends on freed memory shows
# in its warnings: the thread scratch test, then a job on several formatting threads.
for i in $(seq 1 20000); do
  printf 'line %d, Greek \316\261\316\262\316\263 and caf\303\251, with a tab\there\n' "$i"
done > "$scratch/threads.txt"
(cd build-windows && WINEDEBUG=warn+heap "$wine" tests/kav_tests.exe --gtest_brief=1 \
  --gtest_filter='ThreadScratch.*' &&
  WINEDEBUG=warn+heap "$wine" ./kav.exe -EU -DZ:"$scratch/threads.ps" Z:"$scratch/threads.txt") \
  > "$scratch/heap.log" 2>&1 || true
if grep -E ':(warn|err):heap' "$scratch/heap.log" | head -5 | grep . ||
  ! grep -q '^\[  PASSED  \]' "$scratch/heap.log" || [ ! -s "$scratch/threads.ps" ]; then
  echo "The heap checks under Wine failed" >&2
  exit 1
fi
echo "The font subsets made under Wine, read by Ghostscript"
KAV_WINDOWS_FONT_DOCUMENTS=$scratch/font-documents build/tests/kav_tests --gtest_brief=1 \
  --gtest_filter=EmbeddedFonts.DocumentsMadeOnWindowsRenderAndReadBack
echo "End-to-end runs under Wine"
WINE=$wine bash tests/windows_end_to_end.sh build/kav build-windows/kav.exe
