#!/usr/bin/env bash
# Builds kav and renders the bundled sample with Ghostscript into the pictures that the README
# shows: docs/two-up.png (kav -i2, a landscape sheet) and docs/four-up.png (kav -i4, a portrait
# sheet), the first sheet of each.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}" ghostscript

# A build directory that is already set up keeps its settings (the test suite's among them).
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DKAV_TESTS=OFF >/dev/null
cmake --build build --target kav -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render FLAGS RESOLUTION PAGE PICTURE: the first sheet of the sample printed with FLAGS, on a
# Letter page set up by the PostScript PAGE.
render() {
  build/kav $1 -D"$work/sheet.ps" samples/sample.txt 2>/dev/null
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r"$2" -dTextAlphaBits=4 \
    -dGraphicsAlphaBits=4 -dFirstPage=1 -dLastPage=1 -o "$4" -c "$3" -f "$work/sheet.ps"
  echo "$4"
}

portrait='<< /PageSize [612 792] >> setpagedevice'
# A landscape sheet is drawn turned on the portrait page; this page stands it upright.
landscape='<< /PageSize [792 612] /Install { [0 -1 1 0 0 612] concat } >> setpagedevice'

mkdir -p docs
render -i2 110 "$landscape" docs/two-up.png
render -i4 150 "$portrait" docs/four-up.png
