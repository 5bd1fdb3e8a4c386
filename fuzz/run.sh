#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 60), starting from the seed corpus in
# fuzz/corpus. Any crash, sanitizer report, leak or hang fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev fontconfig fonts-dejavu-core fonts-noto-cjk

seconds=${1:-60}
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAV_FUZZ=ON -DKAV_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target text_fuzzer flags_fuzzer >/dev/null

# The faces of the text target's -EU runs: a fixed set of installed fonts (TrueType and CID-keyed
# CFF outlines), whose cache is built once here rather than in every run.
fonts="$PWD/$build/fuzz-fonts"
mkdir -p "$fonts/files" "$fonts/cache"
for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf \
  /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc; do
  ln -sf "$font" "$fonts/files/"
done
cat >"$fonts/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$fonts/files</dir><cachedir>$fonts/cache</cachedir></fontconfig>
CONF
export FONTCONFIG_FILE="$fonts/fonts.conf"
fc-cache "$fonts/files"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in text flags; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  max_len=4096
  [ "$target" = flags ] && max_len=256
  echo "fuzzing $target for $seconds s"
  (cd "$build" && "./fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 "corpus/$target" \
    2>"$target.log") || { tail -n 60 "$build/$target.log"; exit 1; }
  grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$build/$target.log" || true
done
