#!/usr/bin/env bash
# Benchmark of kav against the cost of writing its own document, on the same disk, in the same run.
#
#   bench/run.sh [--quick] [--one-cpu] [--reference REV] [--compare-only] [--runs N] [--dir DIR]
#                [--jobs RE]
#
# Generates its inputs in DIR (default /tmp/kav-bench): about 20 MB of source-like text with
# tabs and parentheses, a 1 GB file (left out with --quick), a single 100 MB line, a file of
# form feeds, 499 small files, an 8 KB file, 20 MB of UTF-8 text in European languages (for
# -EU, also with -C), 20 MB of Greek and Cyrillic made of precomposed letters, 20 MB of Chinese
# and Japanese, and (for the comparison only) 2 MB of text that NFC changes. Each job of the
# table below runs, interleaved with its two yardsticks, N times (default 5; 3 for the 1 GB file,
# 101 for the 8 KB file):
#   floor  `dd if=doc.ps of=new.ps bs=64k`: writing the job's own document, to a new file
#   cat    `cat input > new.txt`: copying the input, inside the kernel
#   kav    the job, writing its document to a new file
#   repl   the job writing over the document of its previous run (a replaced file)
# and prints the document's size against the input's, the medians with their spread (lowest and
# highest), the ratios of the kav median to the floor and cat medians, and kav's peak resident
# memory (GNU time); then each -EU job's median against that of its -EN counterpart on the same
# file, with the sizes of both documents against the input's. With --reference, every
# document of every input and of a set of flag combinations is compared byte for byte with
# that of kav built from the git revision REV (--compare-only skips the timing). --jobs times only
# the jobs whose "INPUT FLAGS" match the extended regular expression RE. --one-cpu runs every
# timed command, the yardsticks included, and the run that measures the peak memory on the first
# processor alone (`taskset -c 0`).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0 compare_only=0 reference= runs=5 dir=/tmp/kav-bench only= one_cpu=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --one-cpu) one_cpu=1 ;;
    --compare-only) compare_only=1 ;;
    --reference) reference=$2; shift ;;
    --runs) runs=$2; shift ;;
    --dir) dir=$2; shift ;;
    --jobs) only=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command -v /usr/bin/time >/dev/null || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
# The prefix of every timed command: nothing, or the first processor alone.
pin=()
if [ "$one_cpu" = 1 ]; then
  command -v taskset >/dev/null || { echo "needs taskset (apt-get install util-linux)" >&2; exit 1; }
  pin=(taskset -c 0)
fi

build_kav() {  # build_kav SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKAV_TESTS=OFF >/dev/null
  cmake --build "$2" --target kav kav-subset -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
}
build_kav "$root" "$root/build-bench"
kav="$root/build-bench/kav"

mkdir -p "$dir"
cd "$dir"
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
# Greek and Cyrillic text made of precomposed letters (ά, έ, й, ё, ї, ў), already in NFC.
[ -s greek_cyrillic.txt ] || random_text 3 0 'άνθρωπος είναι καλημέρα ευχαριστώ πόλη θάλασσα ήλιος ψυχή όχι ναι Ελλάδα γλώσσα μέρα νύχτα φίλος τι κάνεις ώρα και το της με привет мир русский язык ёлка йогурт ещё твой мой Київ їжак щастя ўсё объём съезд война и мир это что как все она так его только' > greek_cyrillic.txt
# cjk_text SEED — about 20 MB of lines of Chinese and of Japanese, one or the other a line, 10 to
# 40 characters each (3 bytes a character). The ideographs are 3,500 of U+4E00 to U+9FA5, spread
# over the block (the step 7919 is prime to its 20,902 characters); the one of rank r is drawn
# with a probability near 1/r, so a few are frequent and most are rare, as in real text. Japanese
# lines run ideographs into hiragana endings and particles, with katakana words; both have
# fullwidth punctuation (、。，「」), numbers in ASCII digits with a counter, Latin words, and
# now and then an ideographic space opening a paragraph. The bytes are made in the C locale, so
# that every awk writes the same UTF-8 and counts bytes.
cjk_text() {
  LC_ALL=C awk -v seed="$1" -v kana_list="$2" -v katakana_list="$3" -v latin_list="$4" \
    -v counter_list="$5" '
    function utf8(c) {
      return sprintf("%c%c%c", 224 + int(c / 4096), 128 + int(c / 64) % 64, 128 + c % 64)
    }
    function pick(list, n) { return list[1 + int(rand() * n)] }
    function ideographs(k,   s, i) {
      for (s = ""; k > 0; k--) s = s han[int(exp(rand() * log_han)) - 1]
      return s
    }
    # One word of the line: ideographs (with a hiragana ending in Japanese), a katakana word, a
    # number with its counter, a Latin word, or a word in brackets.
    function word(japanese,   r) {
      r = rand()
      if (r < 0.05) return (rand() < 0.5 ? int(rand() * 100) : 1900 + int(rand() * 130)) pick(counters, ncounters)
      if (r < 0.08) return pick(latin, nlatin)
      if (r < 0.11) return "「" ideographs(1 + int(rand() * 3)) (japanese ? pick(kana, nkana) : "") "」"
      if (japanese && r < 0.25) return pick(katakana, nkatakana) pick(kana, nkana)
      if (japanese) return ideographs(1 + int(rand() * 3)) pick(kana, nkana)
      return ideographs(1 + int(rand() * 4))
    }
    BEGIN {
      srand(seed)
      nhan = 3500
      for (r = 0; r < nhan; r++) han[r] = utf8(19968 + (r * 7919) % 20902)
      log_han = log(nhan + 1)
      nkana = split(kana_list, kana, " ")
      nkatakana = split(katakana_list, katakana, " ")
      nlatin = split(latin_list, latin, " ")
      ncounters = split(counter_list, counters, " ")
      comma = utf8(12289); stop = utf8(12290); wide_comma = utf8(65292); space = utf8(12288)
      size = 0
      while (size < 20 * 1024 * 1024) {
        japanese = rand() < 0.5
        length_of_line = 3 * (10 + int(rand() * 31))
        line = (rand() < 0.1) ? space : ""
        for (;;) {
          line = line word(japanese)
          if (length(line) >= length_of_line) break
          r = rand()
          if (r < 0.12) line = line (japanese ? comma : wide_comma)
          else if (r < 0.17) line = line stop
        }
        line = line stop
        print line
        size += length(line) + 1
      }
    }'
}
[ -s cjk.txt ] || cjk_text 5 'の に は を が で と も へ や から まで より した して する される ます です ました でした ている ない なる ある いる れる こと もの ため よう' 'コンピュータ データ ファイル プリンタ フォント テキスト ページ サーバ システム プログラム メモリ ネットワーク ソフトウェア ユーザー インターフェース ドキュメント' 'PostScript Unicode UTF-8 PDF Linux Web OK USB CPU A4 Noto GitHub ID' '年 月 日 時 分 個 人 円 回 件 号 %' > cjk.txt
# Text that NFC changes, for the comparison only: decomposed Greek and Cyrillic letters, a
# precomposed letter followed by a mark that composes with it, singletons, excluded
# compositions, marks out of canonical order, Hangul jamo (leading, medial, trailing; an LV
# syllable followed by a trailing consonant), the Tamil length mark, among plain words.
nfc_words=($'\u03b1\u0301\u03b5\u0301' $'\u0438\u0306\u0435\u0308' $'\u03ac\u0345'
  $'\u1f71\u212b\u2126' $'\u0958\u0915\u093c' $'\u2adc' $'\u0344\u0f73' $'q\u0301\u0323'
  $'\u1100\u1161\u11a8' $'\uac00\u11a8' $'\u1100\u1161\u11c3' $'\u0bc6\u0bbe' $'e\u0301\u0301'
  $'A\u030a' ά й word and the of)
[ -s normalisation.txt ] ||
  head -c $((2 * 1024 * 1024)) < <(random_text 4 0 "${nfc_words[*]}") > normalisation.txt
[ -s tabs.txt ] || awk 'BEGIN { for (i = 0; i < 200000; i++) print "\ta\t\tbb\t\t\tccc\t(d)\t\\e\t" }' > tabs.txt
[ -s formfeeds.txt ] || head -c $((4 * 1024 * 1024)) /dev/zero | tr '\0' '\f' > formfeeds.txt
[ -s newlines.txt ] || head -c $((256 * 1024)) /dev/zero | tr '\0' '\n' > newlines.txt
[ -s line100m.txt ] || head -c $((100 * 1024 * 1024)) /dev/zero | tr '\0' 'x' > line100m.txt
[ -s small8k.txt ] || head -c 8192 source.txt > small8k.txt
if [ ! -s small/499.txt ]; then
  mkdir -p small
  for i in $(seq 499); do dd if=source.txt of="small/$i.txt" bs=4096 skip="$i" count=1 status=none; done
fi
if [ "$quick" = 0 ] && [ ! -s big1g.txt ]; then
  { for _ in $(seq 52); do cat source.txt; done || true; } | head -c $((1024 * 1024 * 1024)) > big1g.txt
fi
small_files=(small/*.txt)

# The jobs: one line each, `job RUNS INPUT FLAGS...` (RUNS 0: the --runs count). An INPUT of
# @small stands for the 499 small files, printed in one run.
jobs=()
job() {
  local runs=$1
  shift
  if [ -z "$only" ] || [[ "$*" =~ $only ]]; then jobs+=("$runs $*"); fi
}
job 0 source.txt -i1
job 0 source.txt -i4
[ "$quick" = 1 ] || job 3 big1g.txt -i4
job 0 line100m.txt -i4
job 0 tabs.txt -i4
job 0 tabs.txt -T16 -i4
job 0 tabs.txt -T99 -i4
job 0 newlines.txt -L1
job 0 formfeeds.txt -i1
job 0 formfeeds.txt -i4
job 0 @small -i4
job 101 small8k.txt -i4
job 0 source.txt -i2 -C
job 0 source.txt -i2 -C -N
job 0 source.txt -C -N
job 0 source.txt -EU -PA4 -S -C
job 0 line100m.txt -i2 -C
job 0 european.txt -EU -L9 -i4
job 0 european.txt -EU -C -i4
job 0 source.txt -S -i4
job 0 line100m.txt -S -i4
job 0 european.txt -S -EU -i4
job 0 greek_cyrillic.txt -EU -PA4 -S -C
# Decoded text against the bytes as they are, each -EU job beside its -EN counterpart on the same
# file (the summary after the table pairs them).
for text in source.txt european.txt greek_cyrillic.txt cjk.txt; do
  job 0 "$text" -EN -i4
  job 0 "$text" -EU -i4
done
for text in greek_cyrillic.txt cjk.txt; do
  job 0 "$text" -EN -C -N -i4
  job 0 "$text" -EU -C -N -i4
done
job 0 cjk.txt -EN -S -i4
job 0 cjk.txt -EU -S -i4
# PDF against PostScript: a job whose flags end in @pdf writes its documents as .pdf files (the
# summary after the table pairs each with the same job writing PostScript).
job 0 source.txt -i4 @pdf
job 0 source.txt -i1 @pdf
job 0 source.txt -C -N @pdf
job 0 european.txt -EU -i4 @pdf
job 0 cjk.txt -EU -i4 @pdf

inputs_of() {  # inputs_of INPUT — the file names the input stands for
  if [ "$1" = @small ]; then printf '%s\n' "${small_files[@]}"; else echo "$1"; fi
}
seconds() {  # seconds OUTPUT COMMAND... — wall time of one run writing OUTPUT anew
  local output=$1
  shift
  [ "$output" = - ] || rm -f "$output"
  sync
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}
summary() {  # summary < TIMES — "median lowest highest"
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
peak_kb() {  # peak_kb COMMAND... — peak resident set size
  /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1 || true
  tail -n 1 peak.txt
}
floor() { "${pin[@]}" dd if="doc.$ext" of="new.$ext" bs=64k 2>/dev/null; }
copy() { "${pin[@]}" cat "$@" > new.txt; }

if [ "$compare_only" = 0 ]; then
  [ "$one_cpu" = 1 ] && echo "Every command on the first processor alone (taskset -c 0)."
  echo "| input | job | MB in | MB out | out/in | floor ms | cat ms | kav ms | repl ms | kav/floor | kav/cat | peak RSS KB |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  : > results.t
  for line in "${jobs[@]}"; do
    read -r n input flags <<< "$line"
    [ "$n" = 0 ] && n=$runs
    ext=ps
    if [[ "$flags" == *" @pdf" ]]; then
      ext=pdf
      flags=${flags% @pdf}
    fi
    mapfile -t files < <(inputs_of "$input")
    # shellcheck disable=SC2206
    run=("${pin[@]}" "$kav" $flags)
    "${run[@]}" "-Ddoc.$ext" "${files[@]}" >/dev/null 2>&1
    cp "doc.$ext" "replace.$ext"
    rm -f floor.t cat.t kav.t repl.t
    for _ in $(seq "$n"); do
      seconds "new.$ext" floor >> floor.t
      seconds new.txt copy "${files[@]}" >> cat.t
      seconds "new.$ext" "${run[@]}" "-Dnew.$ext" "${files[@]}" >> kav.t
      seconds - "${run[@]}" "-Dreplace.$ext" "${files[@]}" >> repl.t
    done
    rm -f "new.$ext" new.txt
    in_bytes=$(cat "${files[@]}" | wc -c)
    out_bytes=$(stat -c %s "doc.$ext")
    rss=$(peak_kb "${run[@]}" "-Dnew.$ext" "${files[@]}")
    name=$input
    [ "$input" = @small ] && name="499 small files"
    [ "$ext" = pdf ] && flags="$flags @pdf"
    for t in floor cat kav repl; do summary < "$t.t" > "$t.s"; done
    awk -v name="$name" -v flags="$flags" -v in_bytes="$in_bytes" -v out_bytes="$out_bytes" \
      -v rss="$rss" '
      function cell(t) { return sprintf("%.1f (%.1f-%.1f)", t[1] * 1000, t[2] * 1000, t[3] * 1000) }
      FILENAME == "floor.s" { split($0, f) } FILENAME == "cat.s" { split($0, c) }
      FILENAME == "kav.s" { split($0, k) } FILENAME == "repl.s" { split($0, r) }
      END {
        printf "| %s | kav %s | %.2f | %.2f | %.2f | %s | %s | %s | %s | %.2f | %.2f | %s |\n", name,
          flags, in_bytes / 1048576, out_bytes / 1048576, out_bytes / in_bytes, cell(f), cell(c),
          cell(k), cell(r), k[1] / f[1], k[1] / c[1], rss
        printf "%s\t%s\t%s\t%s\t%s\n", name, flags, k[1], in_bytes, out_bytes >> "results.t"
      }' floor.s cat.s kav.s repl.s
  done
  # Each -EU job against its -EN counterpart (the same input and flags but -EN), with the bounds
  # the decoded text is held to: its time (ASCII within 10%, Greek and Cyrillic 1.5 times,
  # Chinese and Japanese 5 times) and, for the plain -EU -i4 document, its size (1.5 times the
  # input's).
  awk -F '\t' '
    { ms[$1 FS $2] = $3 * 1000; ratio[$1 FS $2] = $5 / $4; order[NR] = $1 FS $2 }
    END {
      time_bound["source.txt"] = "1.10"; time_bound["greek_cyrillic.txt"] = "1.50"
      time_bound["cjk.txt"] = "5.00"
      for (i = 1; i <= NR; i++) {
        split(order[i], key, FS)
        if (key[2] !~ /(^| )-EU( |$)/) continue
        flags = " " key[2] " "
        sub(/ -EU /, " -EN ", flags)
        en = key[1] FS substr(flags, 2, length(flags) - 2)
        if (!(en in ms)) continue
        if (!shown++) {
          print ""
          print "| input | job | -EN ms | -EU ms | -EU/-EN | bound | -EN out/in | -EU out/in | bound |"
          print "|---|---|---|---|---|---|---|---|---|"
        }
        bare = flags
        sub(/ -EN /, " ", bare)
        gsub(/^ +| +$/, "", bare)
        printf "| %s | kav -EU %s | %.1f | %.1f | %.2f | %s | %.2f | %.2f | %s |\n", key[1], bare,
          ms[en], ms[order[i]], ms[order[i]] / ms[en],
          (key[1] in time_bound) ? time_bound[key[1]] : "-", ratio[en], ratio[order[i]],
          (bare == "-i4") ? "1.50" : "-"
      }
    }' results.t
  # Each PDF job against the same job writing PostScript, with the bounds the PDF is held to:
  # at most 3 times the time and, for the source text, less than a quarter of the size.
  awk -F '\t' '
    { ms[$1 FS $2] = $3 * 1000; out[$1 FS $2] = $5; order[NR] = $1 FS $2 }
    END {
      for (i = 1; i <= NR; i++) {
        split(order[i], key, FS)
        if (key[2] !~ / @pdf$/) continue
        bare = key[2]
        sub(/ @pdf$/, "", bare)
        ps = key[1] FS bare
        if (!(ps in ms)) continue
        if (!shown++) {
          print ""
          print "| input | job | PS ms | PDF ms | PDF/PS | bound | PS MB | PDF MB | PDF/PS | bound |"
          print "|---|---|---|---|---|---|---|---|---|---|"
        }
        printf "| %s | kav %s | %.1f | %.1f | %.2f | %s | %.2f | %.2f | %.3f | %s |\n", key[1], bare,
          ms[ps], ms[order[i]], ms[order[i]] / ms[ps], (bare == "-i4") ? "3.00" : "-",
          out[ps] / 1048576, out[order[i]] / 1048576, out[order[i]] / out[ps],
          (key[1] == "source.txt" && bare == "-i4") ? "0.250" : "-"
      }
    }' results.t
  rm -f doc.ps replace.ps new.ps doc.pdf replace.pdf new.pdf new.txt peak.txt ./*.t ./*.s
fi

if [ -n "$reference" ]; then
  worktree="$dir/reference-src"
  rm -rf "$worktree"
  git -C "$root" worktree prune
  git -C "$root" worktree add --detach "$worktree" "$reference" >/dev/null 2>&1
  # A fresh build: the cache of an earlier revision's build may not suit this one.
  rm -rf "$dir/reference-build"
  build_kav "$worktree" "$dir/reference-build"
  git -C "$root" worktree remove --force "$worktree"
  differ=0
  inputs="source.txt tabs.txt formfeeds.txt line100m.txt small8k.txt @small european.txt"
  inputs="$inputs greek_cyrillic.txt cjk.txt normalisation.txt"
  [ "$quick" = 1 ] || inputs="$inputs big1g.txt"
  for input in $inputs; do
    mapfile -t files < <(inputs_of "$input")
    sets=("-i1" "-i4" "-S -i4 -hp" "-S -PA4 -BS" "-C" "-N -i4" "-C -N" "-CW -N -FH"
      "-EU -PA4 -S -C")
    # Decoded text, also laid out by -C and -N, and the timed pairs of -EU and -EN.
    case "$input" in
      european.txt | greek_cyrillic.txt | cjk.txt | normalisation.txt)
        sets+=("-EU -i4" "-EL -i1" "-EW -i2" "-EU -C -i2" "-EU -C -N -FH" "-EU -PA4 -S -C"
          "-EN -i4" "-EU -C -N -i4" "-EN -C -N -i4" "-EU -S -i4" "-EN -S -i4") ;;
      source.txt) sets+=("-EU -i4" "-EN -i4") ;;
    esac
    # Settings that multiply the document's size are compared on the smaller inputs only.
    case "$input" in
      source.txt | tabs.txt | small8k.txt | @small)
        sets+=("-i2 -hp" "-i2 -hp -T3" "-S -PA4" "-fh -t4" "-w132 -ol" "-W1" "-OL -I9 -BS -HG0.3"
          "-S -OL -I9 -HTtitle" "-PLEGAL -i2 -bn -h-" "-i2 -C" "-i2 -C -N -FH" "-W40 -N"
          "-C -N -T3 -L9" "-CW -T16 -L8" "-C -W1" "-C -L7 -N" "-EL -C -N" "-CW -N -T99 -L7") ;;
    esac
    for flags in "${sets[@]}"; do
      # shellcheck disable=SC2086
      "$kav" $flags -Dnew.ps "${files[@]}" >/dev/null 2>&1 || true
      # shellcheck disable=SC2086
      "$dir/reference-build/kav" $flags -Dold.ps "${files[@]}" >/dev/null 2>&1 || true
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
