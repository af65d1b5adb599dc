#!/usr/bin/env bash
# Peak resident memory of a print job and of a TANU conversion over 1 KB and
# over 1 GB of VISCII text. The program keeps no more than fixed buffers, so
# the two figures of each must agree to within a few hundred kilobytes: a
# longer job costs time, not memory. Prints table rows:
# what | peak at 1 GB | peak at 1 KB | growth.
# The 1 GB text is made in the bench's temporary folder and removed at the
# end; both outputs go to /dev/null.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

# The fresh settings; the 1 GB text in paragraph lines, so that the job
# reaches its end within the page range's 9,999 pages.
bench_text 1024 small.txt
# 1 GB by doubling a 1 MB text ten times.
bench_text $((1024 * 1024)) lines.txt
bench_gigabyte lines.txt big.txt
rm -f lines.txt

print_peak() { KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" --print "$1"; }
convert_peak() { bench_peak_ok_kb "$KOPRAN2" --convert "$1" /dev/null; }

row() {
  local what=$1 big=$2 small=$3
  printf '| peak memory, %s, 1 GB | %s KB | %s KB at 1 KB | %+d KB |\n' "$what" "$big" "$small" $((big - small))
}
row 'print job' "$(print_peak big.txt)" "$(print_peak small.txt)"
row 'TANU conversion' "$(convert_peak big.txt)" "$(convert_peak small.txt)"
rm -f big.txt
