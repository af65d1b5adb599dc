#!/usr/bin/env bash
# The print job of 10 MB of UTF-8 Vietnamese prose against the print job of
# the same text in VISCII, both to a capture file in the same run (goal: at
# most 1.5), the same for the text decomposed (NFD), and the peak memory of
# printing 1 GB of UTF-8 against 10 MB (goal: flat) and 1 KB. Prints table rows.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

# UTF-8 text of about SIZE bytes from the verse sample, cut at a line end.
utf8_text() {
  local size=$1 out=$2 src=$BENCH_ROOT/examples/vanban.utf8.txt
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$size" ]; do cat "$src" "$src" "$src" "$src" >>"$out"; done
  head -c "$size" "$out" | sed '$d' >"$out.cut"
  mv "$out.cut" "$out"
}
utf8_text $((10 * 1024 * 1024)) utf8.txt
iconv -f UTF-8 -t VISCII utf8.txt >viscii.txt
python3 -c 'import sys, unicodedata; sys.stdout.write(unicodedata.normalize("NFD", open("utf8.txt", encoding="utf-8").read()))' >nfd.txt

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print "$1"; }
print_viscii() { print_job viscii.txt; }
print_utf8() { print_job utf8.txt; }
print_nfd() { print_job nfd.txt; }
read -r viscii_s utf8_s nfd_s < <(bench_medians 11 print_viscii print_utf8 print_nfd)
printf '| print job, 10 MB of UTF-8 to a capture file | %s s | %s s the same text in VISCII | %s |\n' \
  "$utf8_s" "$viscii_s" "$(bench_ratio "$utf8_s" "$viscii_s")"
printf '| print job, the same text decomposed (NFD, %s MB) | %s s | %s s the same text in VISCII | %s |\n' \
  "$(($(stat -c %s nfd.txt) / 1024 / 1024))" "$nfd_s" "$viscii_s" "$(bench_ratio "$nfd_s" "$viscii_s")"

# Peak memory: the 1 GB text in paragraph lines, so that it fits in the
# page range's 9,999 pages.
head -c 1024 utf8.txt | sed '$d' >small.txt
head -c $((1024 * 1024)) utf8.txt | sed '$d' >lines.txt
bench_gigabyte lines.txt big.txt
rm -f lines.txt
rm -f viscii.txt nfd.txt
# A long text is read ahead in a fixed number of parts: 1 GB is set against
# 10 MB, which is read ahead too, and 1 KB, which is not.
big=$(KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" --print big.txt)
long=$(KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" --print utf8.txt)
small=$(KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" --print small.txt)
printf '| peak memory, print job of UTF-8, 1 GB | %s KB | %s KB at 10 MB, %s KB at 1 KB | %+d KB |\n' \
  "$big" "$long" "$small" $((big - long))
rm -f big.txt utf8.txt
