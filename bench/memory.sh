#!/usr/bin/env bash
# Peak resident memory of a print job and of a TANU conversion over 1 GB,
# 10 MB and 1 KB of VISCII text. The program keeps no more than fixed
# buffers, and a long text is read ahead in a fixed number of parts (10 MB
# as much as 1 GB; 1 KB is not read ahead), so the figures at 1 GB and at
# 10 MB must agree to within a few hundred kilobytes: a longer job costs
# time, not memory. Prints table rows:
# what | peak at 1 GB | peaks at 10 MB and 1 KB | growth from 10 MB.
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
head -c $((10 * 1024 * 1024)) big.txt | sed '$d' >long.txt

print_peak() { KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" --print "$1"; }
convert_peak() { bench_peak_ok_kb "$KOPRAN2" --convert "$1" /dev/null; }

row() {
  local what=$1 big=$2 long=$3 small=$4
  printf '| peak memory, %s, 1 GB | %s KB | %s KB at 10 MB, %s KB at 1 KB | %+d KB |\n' \
    "$what" "$big" "$long" "$small" $((big - long))
}
row 'print job' "$(print_peak big.txt)" "$(print_peak long.txt)" "$(print_peak small.txt)"
row 'TANU conversion' "$(convert_peak big.txt)" "$(convert_peak long.txt)" "$(convert_peak small.txt)"
rm -f big.txt long.txt
