#!/usr/bin/env bash
# Print job and TANU conversion of a 10 MB VISCII text, each against
# `tr a-z A-Z` over the same file in the same run. Prints table rows:
# what | seconds | tr seconds | ratio (goal: at most 2).
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
bench_text $((10 * 1024 * 1024)) big.txt
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print big.txt; }
convert() { "$KOPRAN2" --convert big.txt out.tan; }
reference() { tr a-z A-Z <big.txt >upper.txt; }

tr_s=$(bench_seconds 5 reference)
print_s=$(bench_seconds 5 print_job)
convert_s=$(bench_seconds 5 convert)
printf '| print job, 10 MB to a capture file | %s s | %s s tr a-z A-Z | %s |\n' "$print_s" "$tr_s" "$(bench_ratio "$print_s" "$tr_s")"
printf '| TANU conversion, 10 MB | %s s | %s s tr a-z A-Z | %s |\n' "$convert_s" "$tr_s" "$(bench_ratio "$convert_s" "$tr_s")"
