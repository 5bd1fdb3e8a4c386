#!/usr/bin/env bash
# End-to-end runs of the Windows binary under Wine beside the Linux binary: the same input tree,
# copied onto the Wine drive C at the same path, printed with the same flags, must give the same
# documents byte for byte, the same pages when Ghostscript renders them, and the same messages
# and exit statuses, bad inputs included.
#
#   tests/windows_end_to_end.sh LINUX_KAV WINDOWS_KAV_EXE
# Wine runs as set up by the caller (WINEPREFIX, WINEDEBUG); it needs no display.
set -uo pipefail
linux_kav=$(realpath "$1")
windows_kav=$(realpath "$2")
wine=${WINE:-/usr/lib/wine/wine64}
: "${WINEPREFIX:?WINEPREFIX must name a prepared Wine prefix}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The Linux tree at /tmp/<x>/work is drive C's \tmp\<x>\work under Wine: both runs show the
# prefix C:\TMP\<X>\WORK\.
scratch=$(mktemp -d /tmp/kav-windows-XXXXXX)
trap 'rm -rf "$scratch" "$WINEPREFIX/drive_c$scratch"' EXIT
linux_tree=$scratch/work
windows_tree=$WINEPREFIX/drive_c$scratch/work
mkdir -p "$linux_tree/sub" "$scratch/out" "$WINEPREFIX/drive_c$scratch/out"
(
  cd "$linux_tree"
  printf 'Report\r\n\tindented by a tab\r\nform\ffeed\r\n' > report.txt
  for i in $(seq 1 300); do printf 'line %d of a longer listing with (parentheses) and \\ back\n' "$i"; done > Listing.LOG
  printf '%0400d\n' 0 > wide.txt
  printf 'before\nafter Ctrl-Z\x1ahidden\n' > ctrlz.txt
  printf 'bin\x00ary\x01\x02\xff\n' > binary.dat
  printf 'caf\xc3\xa9 \xe2\x82\xac\n' > 'caf'$'\xc3\xa9''.txt'
  printf 'cafe\xcc\x81 composed, \xe1\x84\x80\xe1\x85\xa1 a syllable\n' > combining.txt
  printf 'no extension\n' > README
  printf 'hidden\n' > .hidden.txt
  printf 'in sub\n' > sub/nested.txt
  touch -d '2001-02-03 04:05:06' ./* sub/*
)
cp -a "$linux_tree" "$(dirname "$windows_tree")"

# run_both NAME ARGUMENTS...: runs both binaries in their trees with ARGUMENTS, where OUT names
# the output file (..\out\NAME.ps), and compares statuses, messages and documents.
run_both() {
  local name=$1
  shift
  # Both hosts take \ as a separator.
  local args=() argument
  for argument in "$@"; do args+=("${argument//OUT/..\\out\\$name.ps}"); done
  # No defaults file of the host comes into the Linux runs.
  (cd "$linux_tree" && timeout 60 setsid env PATH=/nonexistent XDG_CONFIG_DIRS=/nonexistent \
    XDG_CONFIG_HOME=/nonexistent "${environment[@]}" "$linux_kav" "${args[@]}" \
    > "$scratch/linux.stdout" 2> "$scratch/linux.stderr" < /dev/null)
  local linux_status=$?
  (cd "$windows_tree" && timeout 60 env "${environment[@]}" "$wine" "$windows_kav" "${args[@]}" \
    > "$scratch/windows.stdout" 2> "$scratch/windows.stderr" < /dev/null)
  local windows_status=$?
  [ "$linux_status" = "$windows_status" ] ||
    fail "$name: status $windows_status on Windows, $linux_status on Linux"
  # The banner names each build's own compiler.
  local stream
  for stream in stdout stderr; do
    sed -i 's/Compiled with GCC [0-9.]*/Compiled with GCC/' "$scratch/linux.$stream" "$scratch/windows.$stream"
    cmp -s "$scratch/linux.$stream" "$scratch/windows.$stream" ||
      fail "$name: $stream differs: $(diff "$scratch/linux.$stream" "$scratch/windows.$stream" | head -5)"
  done
  local linux_document=$scratch/out/$name.ps
  local windows_document=$WINEPREFIX/drive_c$scratch/out/$name.ps
  if [ -e "$linux_document" ] || [ -e "$windows_document" ]; then
    if ! cmp -s "$linux_document" "$windows_document"; then
      fail "$name: the documents differ"
    elif ! render_same "$linux_document" "$windows_document"; then
      fail "$name: the renderings differ"
    fi
  fi
}

# render_same A B: Ghostscript renders both without error to the same pixels.
render_same() {
  local page
  for page in a b; do
    local file=$1
    [ "$page" = b ] && file=$2
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pnggray -r36 -sOutputFile="$scratch/$page-%03d.png" \
      "$file" > "$scratch/gs.$page" 2>&1 || return 1
    ! grep -q Error "$scratch/gs.$page" || return 1
  done
  local image
  for image in "$scratch"/a-*.png; do
    cmp -s "$image" "${image/\/a-/\/b-}" || return 1
  done
  rm -f "$scratch"/[ab]-*.png
}

environment=()
run_both plain -DOUT '*.*'
run_both two-up -i2 -DOUT '*.txt' README
run_both four-up -i4 -OL -bs -ft -t4 -DOUT 'listing.log' report.txt
run_both headers '-HT"A title"' -w60 -m1 -DOUT '*.log'
# Wine's font service has no fallback faces: the Linux run is given a fontconfig configuration
# without any, so that both show the characters beyond the body font that it lacks as the mark.
printf '<?xml version="1.0"?>\n<fontconfig/>\n' > "$scratch/no-faces.conf"
environment=(FONTCONFIG_FILE="$scratch/no-faces.conf")
run_both modern -EU -PA4 -S -C -N -DOUT '*.*'
environment=()
run_both sub -DOUT 'sub\*.txt' sub/NESTED.TXT
run_both absolute -DOUT "$scratch/work/sub/*.txt"
run_both summary '-?' -DOUT report.txt
run_both nul -DNUL '*.*'
run_both help --help
run_both version --version
run_both usage
run_both stdin -DOUT -

# Bad inputs: the same messages and statuses.
run_both missing-drive -DOUT 'Q:*.txt'
run_both missing-drive-path -DOUT 'Q:\logs\*.txt'
run_both nothing -DOUT 'none.*'
run_both missing-among-files -DOUT nosuch.txt report.txt '*.xyz'
run_both dot-file -DOUT .hidden.txt '*'
run_both device-as-input -DOUT NUL PRN
run_both huge -i99999999999 -w99999999999 -DOUT report.txt
run_both long-name -DOUT "$(printf 'n%.0s' $(seq 1 300)).txt"
run_both unwritable -D'nothere\out.ps' report.txt
run_both margins -m9 -DOUT report.txt
environment=(KAV_DEFLOOP=-XLOOP)
run_both cycle -XLOOP -DOUT report.txt
environment=(KAV_DEF=-i2 KAV_DEFWIDE=-w132)
run_both environment -XWIDE -DOUT report.txt
environment=()
# No printer under Wine (its spooler sees no CUPS server): the printer cannot be opened, as on
# Linux without a spooler on the PATH.
run_both printer -DPRN report.txt
run_both printer-lpt -dlpt2: report.txt

for name in plain two-up four-up headers modern sub absolute; do
  [ -s "$scratch/out/$name.ps" ] || fail "$name: no document was written"
done

# A run ended by Ctrl-C (Wine turns SIGINT into the console's Ctrl-C event) or killed while it
# writes leaves the earlier file as it was and nothing beside it.
out=$WINEPREFIX/drive_c$scratch/out
mkfifo "$scratch/input"
for signal in INT KILL; do
  printf 'earlier\n' > "$out/ended.ps"
  (cd "$windows_tree" && exec "$wine" "$windows_kav" '-D..\out\ended.ps' - < "$scratch/input" \
    > /dev/null 2>&1) &
  runner=$!
  exec 3> "$scratch/input"
  printf 'some text\n' >&3
  for _ in $(seq 1 100); do
    [ -n "$(find "$out" -name '.kav-*')" ] && break
    sleep 0.1
  done
  [ -n "$(find "$out" -name '.kav-*')" ] || fail "SIG$signal: no document was being held"
  kill -"$signal" "$runner"
  for _ in $(seq 1 100); do
    kill -0 "$runner" 2> /dev/null || break
    sleep 0.1
  done
  kill -0 "$runner" 2> /dev/null && fail "SIG$signal: the run did not end" && kill -KILL "$runner"
  exec 3>&-
  { wait "$runner"; } 2> /dev/null
  "$(dirname "$wine")/wineserver" -w
  [ "$(cat "$out/ended.ps")" = earlier ] || fail "SIG$signal: the earlier file changed"
  leftover=$(find "$out" -name '.kav-*')
  [ -z "$leftover" ] || fail "SIG$signal: left behind $leftover"
done

# The usage screen at a console: Wine's console on a tmux pane. A key turns the page, Escape
# ends the run (status 0), and the terminal's modes are as before.
socket=kav-windows-$$
screen() { tmux -L "$socket" capture-pane -p -t kav; }
wait_for() {
  for _ in $(seq 1 100); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
# usage_session KEY...: the usage screen at a new console; after the first pause, each KEY in
# turn once the screen has changed.
usage_session() {
  rm -f "$scratch/modes-before" "$scratch/modes-after" "$scratch/usage-status"
  tmux -L "$socket" new-session -d -x 100 -y 60 -s kav sh -c "trap true INT; cd '$windows_tree'; stty -g > '$scratch/modes-before'; '$wine' '$windows_kav'; echo \$? > '$scratch/usage-status'; stty -g > '$scratch/modes-after'; sleep 60"
  wait_for 'screen | grep -q -- "--- Press any key ---"' || fail "usage: no pause at the console"
  local key shown
  for key in "$@"; do
    shown=$(screen)
    tmux -L "$socket" send-keys -t kav "$key"
    wait_for '[ "$(screen)" != "$shown" ] || [ -s "$scratch/modes-after" ]' ||
      fail "usage: $key did nothing"
  done
  wait_for '[ -s "$scratch/modes-after" ]' || fail "usage: $* did not end the run"
  cmp -s "$scratch/modes-before" "$scratch/modes-after" ||
    fail "usage: $*: the terminal's modes changed"
  tmux -L "$socket" kill-server
}
# A key turns the page, Escape ends the run with status 0.
usage_session x Escape
[ "$(cat "$scratch/usage-status" 2> /dev/null)" = 0 ] || fail "usage: Escape ended with another status"
# Ctrl-C at a pause ends the run too (the pane's shell outlives the signal that Wine raises for
# it).
usage_session x C-c

if [ "$failures" -ne 0 ]; then
  echo "$failures Windows end-to-end checks failed" >&2
  exit 1
fi
echo "Windows end-to-end runs: all the same as on Linux"
