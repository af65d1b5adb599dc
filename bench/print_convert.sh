#!/usr/bin/env bash
# Print job and TANU conversion of VISCII texts of 10 MB, 100 MB and 1 GB,
# each against `tr a-z A-Z` over the same file in the same run (goal: at
# most 1.0). The print job goes to a capture file, the conversion and tr to
# files. 10 MB prints with the fresh settings (55 lines a page, page
# numbers); the longer texts with pages of 30,000 lines, so that the job
# reaches the end of the text within the 9,999 pages of a page range that
# runs to the "last" page. Prints table rows: what | seconds | tr seconds |
# ratio.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print big.txt; }
convert() { "$KOPRAN2" --convert big.txt out.tan; }
reference() { tr a-z A-Z <big.txt >upper.txt; }

bench_text $((10 * 1024 * 1024)) ten.txt
for size in 10 100 1024; do
  runs=5
  label="$size MB"
  if [ "$size" -eq 10 ]; then
    cp ten.txt big.txt
  else
    printf '0 1 10 0 1 9999 1 3 30000 0 39 0 none' >KOPRAN.PAR
    : >big.txt
    for _ in $(seq $(((size + 9) / 10))); do cat ten.txt >>big.txt; done
    truncate -s $((size * 1024 * 1024)) big.txt
  fi
  if [ "$size" -eq 1024 ]; then label="1 GB"; runs=3; fi
  tr_s=$(bench_seconds $runs reference)
  print_s=$(bench_seconds $runs print_job)
  convert_s=$(bench_seconds $runs convert)
  printf '| print job, %s to a capture file | %s s | %s s tr a-z A-Z | %s |\n' "$label" "$print_s" "$tr_s" "$(bench_ratio "$print_s" "$tr_s")"
  printf '| TANU conversion, %s | %s s | %s s tr a-z A-Z | %s |\n' "$label" "$convert_s" "$tr_s" "$(bench_ratio "$convert_s" "$tr_s")"
  rm -f cap.prn out.tan upper.txt
done
