#!/usr/bin/env bash
# What shaping costs kav: 20 MB of Arabic and Hebrew lines printed with -EU (laid out by the
# bidirectional algorithm, every run shaped) beside -EN on the same file, and beside the same
# runs shaped by HarfBuzz alone (bench/shaping_cost.cc), on as many threads as kav formats
# with (4), and on the first processor alone with one thread. Two texts: one of a few dozen
# words, and one of 50,000 words drawn as in real text.
#
#   bench/shaping.sh [--runs N] [--dir DIR]
#
# Prints the median time of N runs (default 3) of each job and kav's peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=3 dir=/tmp/kav-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --dir) dir=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" --target kav kav-subset shaping_cost -j "$jobs" >/dev/null
kav="$root/build-bench/kav"
shaper="$root/build-bench/shaping_cost"

mkdir -p "$dir"
cd "$dir"
# About 20 MB of lines of 4 to 13 words, each line Arabic or Hebrew, one word in twenty a number.
[ -s rtl.txt ] || awk 'BEGIN {
  srand(7)
  split("السلام عليكم مرحبا كتاب مدرسة الطالب العربية اللغة جميل كبير صغير بيت سيارة الشمس القمر لا سلام مع في على من إلى هذا", arabic, " ")
  split("שלום עולם ספר בית ילד גדול קטן מים אור יום לילה עברית שפה טוב יפה את של על עם זה", hebrew, " ")
  size = 0
  while (size < 20 * 1024 * 1024) {
    k = 4 + int(rand() * 10); line = ""; inHebrew = rand() < 0.5
    for (w = 0; w < k; w++) {
      if (rand() < 0.05) word = int(rand() * 1000)
      else if (inHebrew) word = hebrew[1 + int(rand() * length(hebrew))]
      else word = arabic[1 + int(rand() * length(arabic))]
      line = line (w ? " " : "") word
    }
    print line
    size += length(line) + 1
  }
}' > rtl.txt
# The same with words as many as a real text has: 50,000 made of 2 to 8 random letters of
# each script, drawn with a probability near 1/rank (the rarest still a few times), so that most
# runs hold words that a thread has not shaped before.
[ -s rtl_words.txt ] || LC_ALL=C awk 'function utf8(c) { return sprintf("%c%c", 192 + int(c / 64), 128 + c % 64) }
BEGIN {
  srand(11)
  n = 50000
  for (r = 0; r < n; r++) {
    hebrew = r % 2
    k = 2 + int(rand() * 7); w = ""
    for (i = 0; i < k; i++) w = w (hebrew ? utf8(1488 + int(rand() * 27)) : utf8(1576 + int(rand() * 26)))
    words[r] = w
  }
  logn = log(n + 1); size = 0
  while (size < 20 * 1024 * 1024) {
    k = 4 + int(rand() * 10); line = ""
    for (j = 0; j < k; j++) {
      r = int(exp(rand() * logn)) - 1
      line = line (j ? " " : "") (rand() < 0.05 ? int(rand() * 1000) : words[r])
    }
    print line
    size += length(line) + 1
  }
}' > rtl_words.txt
# The faces kav takes for them in Courier.
faces=("$(fc-match -f '%{file}' 'monospace:lang=ar')" "$(fc-match -f '%{file}' 'monospace:lang=he')")

median() {  # median of the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
timed() {  # timed COMMAND... — the median wall time of $runs runs, in seconds
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1
  done | median
}
for input in rtl.txt rtl_words.txt; do
  echo "$input"
  echo
  echo "| job | all processors, s | first processor alone, s |"
  echo "|---|---|---|"
  en_all=$(timed "$kav" -EN -Dout.ps "$input")
  en_one=$(timed taskset -c 0 "$kav" -EN -Dout.ps "$input")
  eu_all=$(timed "$kav" -EU -Dout.ps "$input")
  eu_one=$(timed taskset -c 0 "$kav" -EU -Dout.ps "$input")
  hb_all=$(timed "$shaper" 4 "$input" "${faces[@]}")
  hb_one=$(timed taskset -c 0 "$shaper" 1 "$input" "${faces[@]}")
  echo "| kav -EN | $en_all | $en_one |"
  echo "| kav -EU | $eu_all | $eu_one |"
  echo "| HarfBuzz alone (4 threads; 1) | $hb_all | $hb_one |"
  awk -v a="$eu_all" -v b="$hb_all" -v c="$eu_one" -v d="$hb_one" \
    'BEGIN { printf "| -EU / HarfBuzz alone | %.2f | %.2f |\n", a / b, c / d }'
  peak=$(/usr/bin/time -f "%M" "$kav" -EU -Dout.ps "$input" 2>&1 >/dev/null | tail -1)
  peak_one=$(/usr/bin/time -f "%M" taskset -c 0 "$kav" -EU -Dout.ps "$input" 2>&1 >/dev/null | tail -1)
  echo "| kav -EU peak memory, KB | $peak | $peak_one |"
  echo
  echo "document $(stat -c %s out.ps) bytes of $(stat -c %s "$input") input"
  echo
done
rm -f out.ps
