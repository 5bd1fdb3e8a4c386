#!/usr/bin/env bash
# Names spelled in another case in a large directory: 400 file names in a directory of 100,000
# files, given spelled exactly and spelled in upper case (each a pattern without wildcards,
# printed to NUL), for short names (f000250.txt) and long ones (report-000250.text).
#
#   bench/lookups.sh [--reference REV] [--runs N] [--dir DIR]
#
# Prints the median time of one run for each kind of name; with --reference REV the build of
# revision REV is timed the same way beside the current one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

reference= runs=5 dir=/tmp/kav-bench-lookups
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference=$2; shift ;;
    --runs) runs=$2; shift ;;
    --dir) dir=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

build_kav() {  # build_kav SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
  cmake --build "$2" --target kav -j "$(nproc)" >/dev/null
}
build_kav "$root" "$root/build-bench"
builds=("$root/build-bench/kav")
labels=(current)
mkdir -p "$dir"
if [ -n "$reference" ]; then
  worktree="$dir/reference-src"
  rm -rf "$worktree"
  git -C "$root" worktree add --detach "$worktree" "$reference" >/dev/null 2>&1
  build_kav "$worktree" "$dir/reference-build"
  git -C "$root" worktree remove --force "$worktree"
  builds+=("$dir/reference-build/kav")
  labels+=("$reference")
fi

cd "$dir"
seconds() {  # seconds COMMAND... — wall time of one run
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Short names, whose few spellings kav tries one by one, and long names, for which it lists the
# directory once.
for kind in short:f%06g.txt long:report-%06g.text; do
  name=${kind%%:*} format=${kind#*:}
  mkdir -p "$name"
  if [ "$(find "$name" -maxdepth 1 -type f | wc -l)" != 100000 ]; then
    (cd "$name" && seq -f "$format" 0 99999 | xargs touch)
  fi
  seq -f "$name/$format" 0 250 99999 > "$name-exact.txt"
  tr 'a-z' 'A-Z' < "$name-exact.txt" | sed "s|^[A-Z]*/|$name/|" > "$name-other-case.txt"
done

echo "| build | names | median s |"
echo "|---|---|---|"
for i in "${!builds[@]}"; do
  for names in short-exact.txt short-other-case.txt long-exact.txt long-other-case.txt; do
    mapfile -t list < "$names"
    t=$(for _ in $(seq "$runs"); do seconds "${builds[$i]}" -DNUL "${list[@]}"; done | median)
    echo "| ${labels[$i]} | ${names%.txt} ($(wc -l < "$names")) | $t |"
  done
done
