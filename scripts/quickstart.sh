#!/usr/bin/env bash
# Builds kav and prints the bundled sample text as a PostScript document in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
require_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DKAV_TESTS=OFF >/dev/null
cmake --build build --target kav -j "$(nproc)" >/dev/null
mkdir -p out
build/kav -S -i2 -hp -Dout/sample.ps samples/sample.txt
cat <<MSG

The document is out/sample.ps (two page images per sheet, landscape, structured with -S so
that viewers show it upright and page by page).
Look at it with a PostScript viewer (gv, evince), or render it to PNG pages:
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r80 -o out/sample-%d.png out/sample.ps
MSG
