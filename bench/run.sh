#!/usr/bin/env bash
# Benchmark of kav against a plain copy of the same input, on the same disk, in the same run.
#
#   bench/run.sh [--quick] [--reference REV] [--runs N] [--dir DIR]
#   bench/run.sh --lookups [--reference REV] [--runs N] [--dir DIR]
#
# Generates its inputs in DIR (default /tmp/kav-bench): about 20 MB of source-like text with
# tabs and parentheses, 20 MB of UTF-8 text in European languages, a 1 GB file, a single 100 MB line, a tab-heavy file and a file of form
# feeds (--quick leaves out the two large ones). Runs kav with 1 and 4 page images per sheet,
# and two-up with long lines continuing (-C) and with line numbers besides (-C -N), each
# writing to a file, and `cat input > output`, N times each (default 5), and prints the median
# time, the throughput in MB of input per second, the peak resident memory and the ratio to the
# copy. Where enscript or a2ps are installed, they run the same 4-up job. A second table sets
# the text encodings side by side (-EN and -EU on the ASCII source and on the UTF-8 text, and
# -EU -C on the UTF-8 text). With --reference, the documents are compared byte for byte with
# those of kav built from the git revision REV (--compare-only skips the timing).
#
# --lookups times name lookups instead: 400 file names in a directory of 100,000 files, given
# spelled exactly and spelled in another case (each a pattern without wildcards, printed to NUL),
# for short names (f000250.txt) and long ones (report-000250.text); with --reference REV the
# build of REV is timed the same way beside the current one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0 compare_only=0 lookups=0 reference= runs=5 dir=/tmp/kav-bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --compare-only) compare_only=1 ;;
    --lookups) lookups=1 ;;
    --reference) reference=$2; shift ;;
    --runs) runs=$2; shift ;;
    --dir) dir=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }

build_kav() {  # build_kav SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
  cmake --build "$2" --target kav -j "$(nproc)" >/dev/null
}
build_kav "$root" "$root/build-bench"
kav="$root/build-bench/kav"
build_reference() {  # builds revision $reference into $dir/reference-build
  local worktree="$dir/reference-src"
  rm -rf "$worktree"
  git -C "$root" worktree add --detach "$worktree" "$reference" >/dev/null 2>&1
  build_kav "$worktree" "$dir/reference-build"
  git -C "$root" worktree remove --force "$worktree"
}

mkdir -p "$dir"
cd "$dir"
seconds() {  # seconds COMMAND... — wall time of one run
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
measure() {  # measure COMMAND... — median over the runs (at most 3 for the largest inputs)
  local n=$runs
  [ "$n" -gt 3 ] && [ "$(stat -c %s "${@: -1}")" -gt $((200 * 1024 * 1024)) ] && n=3
  for _ in $(seq "$n"); do seconds "$@"; done | median
}
peak_kb() {  # peak_kb COMMAND... — peak resident set size
  /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1 || true
  tail -n 1 peak.txt
}
copy() { cat "$1" > copy.out; }

if [ "$lookups" = 1 ]; then
  # Short names, whose few spellings kav tries one by one, and long names, for which it lists
  # the directory once.
  for kind in short:f%06g.txt long:report-%06g.text; do
    name=${kind%%:*} format=${kind#*:}
    mkdir -p "$name"
    if [ "$(find "$name" -maxdepth 1 -type f | wc -l)" != 100000 ]; then
      (cd "$name" && seq -f "$format" 0 99999 | xargs touch)
    fi
    seq -f "$name/$format" 0 250 99999 > "$name-exact.txt"
    tr 'a-z' 'A-Z' < "$name-exact.txt" | sed "s|^[A-Z]*/|$name/|" > "$name-other-case.txt"
  done
  builds=("$kav")
  if [ -n "$reference" ]; then
    build_reference
    builds+=("$dir/reference-build/kav")
  fi
  echo "| build | names | median s |"
  echo "|---|---|---|"
  for build in "${builds[@]}"; do
    label=current
    [ "$build" = "$kav" ] || label=$reference
    for names in short-exact.txt short-other-case.txt long-exact.txt long-other-case.txt; do
      mapfile -t list < "$names"
      t=$(for _ in $(seq "$runs"); do seconds "$build" -DNUL "${list[@]}"; done | median)
      echo "| $label | ${names%.txt} ($(wc -l < "$names")) | $t |"
    done
  done
  exit 0
fi

# random_text SEED INDENT WORDS — about 20 MB of lines of words drawn from WORDS (separated by
# blanks). With INDENT 1 (source-like text) each line has up to three tabs before up to 11
# words; with INDENT 0 (prose) each line has 4 to 13 words and one in ten ends in curly quotes,
# dashes and the euro sign.
random_text() {
  awk -v seed="$1" -v indent="$2" -v list="$3" 'BEGIN {
    srand(seed)
    split(list, words, " ")
    n = length(words); size = 0
    while (size < 20 * 1024 * 1024) {
      line = ""
      if (indent) {
        depth = int(rand() * 4)
        for (t = 0; t < depth; t++) line = line "\t"
        k = int(rand() * 12)
      } else {
        k = 4 + int(rand() * 10)
      }
      for (w = 0; w < k; w++) line = line (w ? " " : "") words[1 + int(rand() * n)]
      if (!indent && rand() < 0.1) line = line ", „quoted“ – “more” — 5 €"
      print line
      size += length(line) + 1
    }
  }'
}
[ -s source.txt ] || random_text 1 1 'int return static void (x) { } if else for while count value buffer [i] size_t const char* -> == (a, b) \\n' > source.txt
# UTF-8 text in mixed European languages: German, French, Spanish, Portuguese, Swedish, Polish
# and Czech words with English ones.
[ -s european.txt ] || random_text 2 0 'der die und für Straße Müller Größe über schön le la et à être déjà français naïve garçon où el y niño señor año corazón está não São coração ação você och är på både förlåt Zürich się że łódź źródło gęś też już jest nie ma być český žluťoučký kůň příliš úpěl ďábelské ódy the and of to in is it that with for as was on' > european.txt
[ -s tabs.txt ] || awk 'BEGIN { for (i = 0; i < 200000; i++) print "\ta\t\tbb\t\t\tccc\t(d)\t\\e\t" }' > tabs.txt
[ -s formfeeds.txt ] || head -c $((4 * 1024 * 1024)) /dev/zero | tr '\0' '\f' > formfeeds.txt
inputs="source.txt tabs.txt formfeeds.txt"
if [ "$quick" = 0 ]; then
  [ -s line100m.txt ] || head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'x' > line100m.txt
  if [ ! -s big1g.txt ]; then
    { for _ in $(seq 52); do cat source.txt; done || true; } | head -c $((1024 * 1024 * 1024)) > big1g.txt
  fi
  inputs="$inputs line100m.txt big1g.txt"
fi

if [ "$compare_only" = 0 ]; then
echo "| input | MB | job | median s | MB/s | peak RSS KB | ratio to cat |"
echo "|---|---|---|---|---|---|---|"
for input in $inputs; do
  mb=$(stat -c %s "$input" | awk '{ printf "%.1f", $1 / 1048576 }')
  copy_time=$(measure copy "$input")
  echo "| $input | $mb | cat | $copy_time | $(awk -v m="$mb" -v t="$copy_time" 'BEGIN { printf "%.0f", m / t }') | $(peak_kb cat "$input") | 1.00 |"
  for flags in "-i1" "-i4" "-i2 -C" "-i2 -C -N"; do
    # shellcheck disable=SC2206
    job=("$kav" $flags "-Dout.ps" "$input")
    t=$(measure "${job[@]}")
    echo "| $input | $mb | kav $flags | $t | $(awk -v m="$mb" -v t="$t" 'BEGIN { printf "%.0f", m / t }') | $(peak_kb "${job[@]}") | $(awk -v a="$t" -v b="$copy_time" 'BEGIN { printf "%.2f", a / b }') |"
  done
  if [ "$input" = source.txt ]; then
    if command -v enscript >/dev/null; then
      t=$(measure enscript -q --nup=4 -o enscript.ps "$input")
      echo "| $input | $mb | enscript --nup=4 | $t | $(awk -v m="$mb" -v t="$t" 'BEGIN { printf "%.0f", m / t }') | $(peak_kb enscript -q --nup=4 -o enscript.ps "$input") | $(awk -v a="$t" -v b="$copy_time" 'BEGIN { printf "%.2f", a / b }') |"
    fi
    if command -v a2ps >/dev/null; then
      t=$(measure a2ps -q -4 -o a2ps.ps "$input")
      echo "| $input | $mb | a2ps -4 | $t | $(awk -v m="$mb" -v t="$t" 'BEGIN { printf "%.0f", m / t }') | $(peak_kb a2ps -q -4 -o a2ps.ps "$input") | $(awk -v a="$t" -v b="$copy_time" 'BEGIN { printf "%.2f", a / b }') |"
    fi
  fi
done

# Text encodings, side by side: -EU on the ASCII source against -EN, and -EU on the European
# UTF-8 text, also with its long lines continuing, each as a ratio to -EN on the ASCII source.
# The jobs take turns, run by run, so that a change in the machine's load meets them all alike.
echo
echo "| input | MB | job | median s | MB/s | peak RSS KB | ratio to -EN on source.txt |"
echo "|---|---|---|---|---|---|---|"
jobs=("-EN source.txt" "-EU source.txt" "-EN european.txt" "-EU european.txt"
  "-EU -C european.txt")
for _ in $(seq "$runs"); do
  for j in "${!jobs[@]}"; do
    flags=${jobs[$j]% *} input=${jobs[$j]##* }
    # shellcheck disable=SC2086
    seconds "$kav" $flags -i4 -Dout.ps "$input" >>"times.$j"
  done
done
base=
for j in "${!jobs[@]}"; do
  flags=${jobs[$j]% *} input=${jobs[$j]##* }
  mb=$(stat -c %s "$input" | awk '{ printf "%.1f", $1 / 1048576 }')
  t=$(median <"times.$j")
  [ -z "$base" ] && base=$t
  # shellcheck disable=SC2086
  echo "| $input | $mb | kav $flags -i4 | $t | $(awk -v m="$mb" -v t="$t" 'BEGIN { printf "%.0f", m / t }') | $(peak_kb "$kav" $flags -i4 -Dout.ps "$input") | $(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", a / b }') |"
  rm -f "times.$j"
done
rm -f out.ps copy.out enscript.ps a2ps.ps peak.txt
fi

if [ -n "$reference" ]; then
  build_reference
  differ=0
  for input in $inputs european.txt; do
    sets=("-i1" "-i4")
    # Decoded text without -C and -N reads as before.
    [ "$input" = european.txt ] && sets+=("-EU -i4" "-EL -i1" "-EW -i2")
    # Settings that multiply the document's size are compared on the smaller inputs only.
    case "$input" in
      source.txt | tabs.txt)
        sets+=("-i2 -hp -T3" "-W1" "-OL -I9 -BS -HG0.3" "-i2 -C" "-i2 -C -N -FH" "-W40 -N") ;;
    esac
    for flags in "${sets[@]}"; do
      # shellcheck disable=SC2086
      "$kav" $flags -Dnew.ps "$input" 2>/dev/null
      # shellcheck disable=SC2086
      "$dir/reference-build/kav" $flags -Dold.ps "$input" 2>/dev/null
      if ! cmp -s new.ps old.ps; then
        echo "documents differ: $input $flags"
        differ=1
      fi
    done
  done
  rm -f new.ps old.ps
  [ "$differ" = 0 ] && echo "every document is byte for byte the same as with $reference"
  exit "$differ"
fi
