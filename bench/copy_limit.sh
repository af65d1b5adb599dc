#!/usr/bin/env bash
# The print job and the TANU conversion against the copy limit of their own
# bytes: the job against `cat OWN >COPY` of the capture file it wrote, the
# conversion against `cat OWN >TMP && mv TMP COPY` of the file it made, the
# same safe replace (goals: at most 1.25 each), and the print job against
# `tr a-z A-Z <FILE >OUT` of its text. Every command writes a file. The
# texts, all VISCII, printed with the first run's layout (no KOPRAN.PAR):
#   verse, long lines   the verse sample, its lines joined into paragraphs
#   prose, long lines   the prose of bench/texts/, in lines of about 2 KB
#   prose, short lines  the same prose in lines of about 70 characters (25 MB)
#   mixed-font words    random words of 1 to 9 letters from a-z and from the
#                       bytes 0x80-0xFF, which shift between the two soft
#                       fonts every few characters; lines of about 2 KB
# Then the first run's layout (wrap, tab stops every 8, form feeds) against
# the cut layout (a KOPRAN.PAR of the fresh settings) on the short lines,
# which both print as the same lines (goal: at most 1.1), and the CUPS
# filter with the LaserJet model, started as the scheduler starts it, on
# 10 MB of the short lines against --print of the same text (goal: at most
# 1.1).
# Each figure is the median of runs that take turns with the references.
# SIZES (MB) chooses the sizes of the long-line texts (default "100 1024").
# Prints table rows: what | seconds | reference seconds | ratio.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf
SIZES=${SIZES:-100 1024}

# The words of IN (VISCII), filled into lines of at most WIDTH bytes, into OUT.
fill_lines() {
  LC_ALL=C awk -v width="$2" '
    { for (i = 1; i <= NF; ++i) {
        if (n > 0 && n + 1 + length($i) > width) { printf "\n"; n = 0 }
        if (n > 0) { printf " "; ++n }
        printf "%s", $i; n += length($i)
      } }
    END { if (n > 0) printf "\n" }' "$1" >"$3"
}

# IN repeated into OUT up to SIZE bytes, cut at the end of a line.
repeat_to() {
  local in=$1 size=$2 out=$3
  cp "$in" "$out"
  while [ "$(stat -c %s "$out")" -lt "$size" ]; do cat "$out" "$out" >"$out.twice"; mv "$out.twice" "$out"; done
  head -c "$size" "$out" | LC_ALL=C sed '$d' >"$out.cut"
  mv "$out.cut" "$out"
}

# About 1 MB of random words for the mixed-font text, in lines of about 2 KB.
mixed_words() {
  LC_ALL=C awk 'BEGIN {
    srand(2026)
    for (b = 0; b < 26; ++b) letter[b] = sprintf("%c", 97 + b)
    for (b = 0; b < 128; ++b) letter[26 + b] = sprintf("%c", 128 + b)
    while (total < 1048576) {
      len = 1 + int(rand() * 9); w = ""
      for (k = 0; k < len; ++k) w = w letter[int(rand() * 154)]
      if (n > 0 && n + 1 + len > 2048) { printf "\n"; total += n + 1; n = 0 }
      if (n > 0) { printf " "; ++n }
      printf "%s", w; n += len
    }
    printf "\n" }' >"$1"
}

iconv -f UTF-8 -t VISCII "$BENCH_ROOT/bench/texts/langque.utf8.txt" >prose.txt
fill_lines prose.txt 2048 prose_long.txt
fill_lines prose.txt 70 prose_short.txt
bench_text $((1024 * 1024)) verse.txt
bench_paragraphs verse.txt verse_long.txt
mixed_words mixed.txt

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print big.txt; }
convert() { "$KOPRAN2" --convert big.txt out.tan; }
copy_own() { cat own.prn >copy.prn; }
replace_own() { cat own.tan >copy.tmp && mv copy.tmp copy.tan; }
upper() { tr a-z A-Z <big.txt >upper.txt; }

# One text: its name, its source, its size in MB and the runs.
measure() {
  local what=$1 src=$2 mb=$3 runs=$4 label
  repeat_to "$src" $((mb * 1024 * 1024)) big.txt
  label="$mb MB"
  if [ "$mb" -ge 1024 ]; then label="$((mb / 1024)) GB"; fi
  print_job 2>/dev/null
  mv cap.prn own.prn
  convert 2>/dev/null
  mv out.tan own.tan
  read -r cat_s replace_s tr_s print_s convert_s < <(bench_medians "$runs" copy_own replace_own upper print_job convert)
  cmp -s cap.prn own.prn || { echo "bench: the print job's bytes differ from run to run" >&2; exit 1; }
  printf '| print job, %s of %s to a capture file | %s s | %s s cat of its own bytes | %s |\n' "$label" "$what" "$print_s" "$cat_s" "$(bench_ratio "$print_s" "$cat_s")"
  printf '| print job, %s of %s, against tr | %s s | %s s tr a-z A-Z | %s |\n' "$label" "$what" "$print_s" "$tr_s" "$(bench_ratio "$print_s" "$tr_s")"
  printf '| TANU conversion, %s of %s | %s s | %s s safe copy of its own bytes | %s |\n' "$label" "$what" "$convert_s" "$replace_s" "$(bench_ratio "$convert_s" "$replace_s")"
  rm -f big.txt cap.prn out.tan own.prn own.tan copy.prn copy.tan upper.txt
}

for mb in $SIZES; do
  runs=7
  if [ "$mb" -ge 1024 ]; then runs=3; fi
  measure "verse in long lines" verse_long.txt "$mb" "$runs"
  measure "prose in long lines" prose_long.txt "$mb" "$runs"
done
measure "prose in short lines" prose_short.txt 25 21
measure "mixed-font words" mixed.txt 30 11

# The first run's layout against the cut layout, on the short lines (no
# line is longer than the page is wide, so both print the same lines).
repeat_to prose_short.txt $((25 * 1024 * 1024)) big.txt
mkdir -p cut
cp Courier.kpf cut/
printf '0 1 10 0 1 9999 1 3 57 0 39 0 none' >cut/KOPRAN.PAR
first_run() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print big.txt; }
cut_layout() { (cd cut && rm -f cap.prn && KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print ../big.txt); }
read -r first_s cut_s < <(bench_medians 21 first_run cut_layout)
printf '| first run'"'"'s layout (wrap, tabs 8, form feeds), 25 MB of prose in short lines | %s s | %s s the cut layout | %s |\n' \
  "$first_s" "$cut_s" "$(bench_ratio "$first_s" "$cut_s")"

# The CUPS filter (LaserJet model) on 10 MB of the short lines, started as
# the scheduler starts it, writing to a file, against --print of the text.
if [ -x "$BUILD/kopran2-filter" ] && [ -f "$BUILD/cups/kopran2-laserjet.ppd" ]; then
  repeat_to prose_short.txt $((10 * 1024 * 1024)) big.txt
  filter_job() { PPD="$BUILD/cups/kopran2-laserjet.ppd" "$BUILD/kopran2-filter" 1 bench bench 1 "" big.txt >filter.prn; }
  read -r filter_s print_s < <(bench_medians 21 filter_job print_job)
  printf '| CUPS filter (LaserJet model), 10 MB of prose in short lines | %s s | %s s kopran2 --print of the same | %s |\n' \
    "$filter_s" "$print_s" "$(bench_ratio "$filter_s" "$print_s")"
fi
rm -rf big.txt cap.prn filter.prn cut
