#!/usr/bin/env bash
# kav's default output through a real print spooler: a CUPS scheduler of the test's own,
# listening on loopback and a socket in a scratch directory, with a cups-pdf queue as its
# default destination. The PDF that comes out must hold the input's lines, and of a structured
# document printed with a page range only the sheet asked for. A second queue, named with -JQ,
# gets a job of two copies (each sheet twice) and one of a page range given with -JO; a queue
# that does not exist fails the run. The scheduler is stopped and everything the test made is
# removed at the end.
# Exit status 77 skips the test where it cannot run (not root, CUPS not installed) outside CI.
set -euo pipefail
kav=$1

skip() {
  echo "skipped: $*"
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the cups-pdf backend runs only as root"
for program in cupsd lpadmin lp pdftotext pdfinfo; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || skip "cups-pdf is not installed"
ppd=$(ls /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null || true)
[ -n "$ppd" ] || skip "the cups-pdf PPD is not installed"

work=$(mktemp -d /tmp/kav-spooler-XXXXXX)
queue="kavtest$$"
queueConfig="/etc/cups/cups-pdf-$queue.conf"
named="${queue}named"
namedConfig="/etc/cups/cups-pdf-$named.conf"
cupsd_pid=
finish() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null || true
  rm -f "$queueConfig" "$namedConfig"
  rm -rf "$work"
}
trap finish EXIT

chmod 755 "$work"
mkdir -p "$work"/{etc,spool,cache,run,log,tmp,pdf,named}
chmod 755 "$work"/{etc,spool,cache,run,log}
chmod 1777 "$work"/tmp "$work"/pdf "$work"/named
port=$((20000 + RANDOM % 20000))
cat >"$work/etc/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
Listen $work/run/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel info
<Location />
  Order allow,deny
  Allow from 127.0.0.1
  Allow from @LOCAL
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$work/etc/cups-files.conf" <<EOF
ServerRoot $work/etc
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/run
TempDir $work/tmp
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
SystemGroup root
EOF
printf 'Out %s\nAnonDirName %s\n' "$work/pdf" "$work/pdf" >"$queueConfig"
printf 'Out %s\nAnonDirName %s\n' "$work/named" "$work/named" >"$namedConfig"

cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" &
cupsd_pid=$!
export CUPS_SERVER="$work/run/cups.sock"
for _ in $(seq 100); do [ -S "$CUPS_SERVER" ] && break; sleep 0.1; done
[ -S "$CUPS_SERVER" ] || { cat "$work/log/error_log"; echo "cupsd did not start"; exit 1; }
lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" 2>/dev/null
# A PDF printer makes no copies of its own: the spooler's filter makes them, sheet by sheet.
{ cat "$ppd"; printf '*cupsManualCopies: True\n'; } >"$work/manual-copies.ppd"
lpadmin -p "$named" -E -v "cups-pdf:/$named" -P "$work/manual-copies.ppd" 2>/dev/null
lpadmin -d "$queue"

cd "$work"
printf 'First line through the spooler\n\tSecond line (with a tab)\n' >in.txt
env -u LPDEST -u PRINTER XDG_CONFIG_DIRS="$work/none" XDG_CONFIG_HOME="$work/none" PATH=/usr/bin:/bin "$kav" in.txt 2>kav.err || {
  echo "kav failed with status $?"; cat kav.err; exit 1; }

pdf=
for _ in $(seq 300); do
  pdf=$(ls pdf/*.pdf 2>/dev/null | head -n 1 || true)
  [ -n "$pdf" ] && [ -s "$pdf" ] && break
  sleep 0.1
done
[ -n "$pdf" ] || { echo "no PDF came out"; tail -n 30 log/error_log; exit 1; }
sleep 0.5  # the backend may still be writing
text=$(pdftotext "$pdf" -)
for expected in "File : in.txt" "Page 1" "First line through the spooler" "Second line (with a tab)"; do
  grep -qF "$expected" <<<"$text" || { echo "'$expected' is not in the PDF:"; echo "$text"; exit 1; }
done
echo "the spooler printed the document: $pdf"

# The PDF that comes out in directory $1 after it held $2 PDFs, waited for.
newPdf() {
  local made=
  for _ in $(seq 300); do
    if [ "$(ls "$1"/*.pdf 2>/dev/null | wc -l)" -gt "$2" ]; then
      made=$(ls -t "$1"/*.pdf | head -n 1)
      [ -s "$made" ] && break
    fi
    sleep 0.1
  done
  [ -n "$made" ] || { echo "no PDF came out in $1" >&2; tail -n 30 log/error_log >&2; exit 1; }
  sleep 0.5
  echo "$made"
}
# Checks that the PDF $1 holds sheet 2 of five.txt alone; $2 says what asked for it.
expectSheet2Alone() {
  local pages text other
  pages=$(pdfinfo "$1" | sed -n 's/^Pages: *//p')
  [ "$pages" = 1 ] || { echo "$1 has $pages pages, not 1"; exit 1; }
  text=$(pdftotext "$1" -)
  grep -qF "Text of sheet 2" <<<"$text" || { echo "sheet 2 is not in the PDF:"; echo "$text"; exit 1; }
  for other in 1 3 4 5; do
    if grep -qF "Text of sheet $other" <<<"$text"; then
      echo "sheet $other is in the PDF of $2:"; echo "$text"; exit 1
    fi
  done
}

# A structured document through the same launch, with the option page-ranges=2 that the
# destination's options in the user's lpoptions give lp: one page comes out, sheet 2.
mkdir -p home/.cups
printf 'Dest %s page-ranges=2\n' "$queue" >home/.cups/lpoptions
for sheet in 1 2 3 4 5; do printf 'Text of sheet %s\n\f' "$sheet"; done >five.txt
before=$(ls pdf/*.pdf | wc -l)
env -u LPDEST -u PRINTER XDG_CONFIG_DIRS="$work/none" XDG_CONFIG_HOME="$work/none" HOME="$work/home" PATH=/usr/bin:/bin "$kav" -S five.txt 2>kav.err || {
  echo "kav -S failed with status $?"; cat kav.err; exit 1; }
ranged=$(newPdf pdf "$before")
expectSheet2Alone "$ranged" "sheet 2"
echo "the spooler printed sheet 2 alone: $ranged"

runKav() {
  env -u LPDEST -u PRINTER XDG_CONFIG_DIRS="$work/none" XDG_CONFIG_HOME="$work/none" HOME="$work/clean" PATH=/usr/bin:/bin "$kav" "$@"
}

# Two copies of a structured document on the queue that -JQ names, not the default: each
# sheet comes out twice (the spooler copies the sheets of a structured document; of any other
# it can only ask the printer for copies, which a PDF printer does not make).
printf 'Text of sheet one\n\fText of sheet two\n' >two.txt
before=$(ls pdf/*.pdf | wc -l)
runKav -JQ"$named" -S -JC2 two.txt 2>kav.err || { echo "kav -JC2 failed with status $?"; cat kav.err; exit 1; }
copies=$(newPdf named 0)
pages=$(pdfinfo "$copies" | sed -n 's/^Pages: *//p')
[ "$pages" = 4 ] || { echo "$copies has $pages pages, not 4"; cat log/page_log; exit 1; }
text=$(pdftotext "$copies" -)
for sheet in one two; do
  count=$(grep -c "Text of sheet $sheet" <<<"$text" || true)
  [ "$count" = 2 ] || { echo "sheet $sheet is in the PDF $count times:"; echo "$text"; exit 1; }
done
[ "$(ls pdf/*.pdf | wc -l)" = "$before" ] || { echo "the default queue printed the job too"; exit 1; }
echo "the named queue printed two copies: $copies"

# A structured document with the page range given as a spooler option: only sheet 2.
runKav -JQ"$named" -S -JOpage-ranges=2 five.txt 2>kav.err || {
  echo "kav -JOpage-ranges=2 failed with status $?"; cat kav.err; exit 1; }
ranged=$(newPdf named 1)
expectSheet2Alone "$ranged" "-JOpage-ranges=2"
echo "the spooler option printed sheet 2 alone: $ranged"

# A queue that does not exist: the spooler's refusal, status 255, and nothing printed.
before=$(ls pdf/*.pdf named/*.pdf | wc -l)
status=0
runKav -JQnosuch"$queue" in.txt 2>kav.err || status=$?
[ "$status" = 255 ] || { echo "a missing queue gave status $status"; cat kav.err; exit 1; }
grep -qF "Output PRN could not be written: lp exited with status 1" kav.err || {
  echo "the message of a missing queue is missing:"; cat kav.err; exit 1; }
sleep 1
[ "$(ls pdf/*.pdf named/*.pdf | wc -l)" = "$before" ] || { echo "a missing queue printed"; exit 1; }
echo "a missing queue failed the run"
