#!/usr/bin/env bash
# Start-up: `kopran2 --version`, and a one-line --print to a capture file,
# each against /bin/true in the same run (best of 50). The program links no
# renderer: the virtual printer's libraries are loaded only by a job to it.
# Prints table rows: what | seconds | /bin/true seconds | ratio.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
printf 'xin chao\n' >line.txt
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

version() { "$KOPRAN2" --version; }
print_line() { KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print line.txt; }

true_s=$(bench_seconds 50 /bin/true)
version_s=$(bench_seconds 50 version)
print_s=$(bench_seconds 50 print_line)
printf '| start-up, kopran2 --version | %s s | %s s /bin/true | %s |\n' "$version_s" "$true_s" "$(bench_ratio "$version_s" "$true_s")"
printf '| start-up, one-line --print to a capture file | %s s | %s s /bin/true | %s |\n' "$print_s" "$true_s" "$(bench_ratio "$print_s" "$true_s")"
