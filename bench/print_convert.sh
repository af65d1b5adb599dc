#!/usr/bin/env bash
# Print job and TANU conversion of VISCII texts of 10 MB, 100 MB and 1 GB,
# each against `tr a-z A-Z` over the same file in the same run (goal: at
# most 1.0). The print job goes to a capture file, the conversion and tr to
# files, all with the fresh settings; each figure is the median of runs
# that take turns with the reference. 10 MB is the verse sample's short
# lines; the longer texts are its lines joined into paragraphs, so that the
# job reaches the end of the text within its 9,999 pages. Prints table rows:
# what | seconds | tr seconds | ratio.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print big.txt; }
convert() { "$KOPRAN2" --convert big.txt out.tan; }
reference() { tr a-z A-Z <big.txt >upper.txt; }

bench_text $((10 * 1024 * 1024)) ten.txt
bench_paragraphs ten.txt paragraphs.txt
for size in 10 100 1024; do
  runs=11
  label="$size MB"
  if [ "$size" -eq 10 ]; then
    cp ten.txt big.txt
  else
    : >big.txt
    for _ in $(seq $(((size + 9) / 10))); do cat paragraphs.txt >>big.txt; done
    truncate -s $((size * 1024 * 1024)) big.txt
  fi
  if [ "$size" -eq 100 ]; then runs=5; fi
  if [ "$size" -eq 1024 ]; then label="1 GB"; runs=3; fi
  read -r tr_s print_s convert_s < <(bench_medians $runs reference print_job convert)
  printf '| print job, %s to a capture file | %s s | %s s tr a-z A-Z | %s |\n' "$label" "$print_s" "$tr_s" "$(bench_ratio "$print_s" "$tr_s")"
  printf '| TANU conversion, %s | %s s | %s s tr a-z A-Z | %s |\n' "$label" "$convert_s" "$tr_s" "$(bench_ratio "$convert_s" "$tr_s")"
  rm -f cap.prn out.tan upper.txt
done
