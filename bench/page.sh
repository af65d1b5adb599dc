#!/usr/bin/env bash
# The page turned and two pages a sheet against the portrait page, in the
# same run, on the same 10 MB text (goals: landscape at most 1.1 times
# portrait, two up at most 1.2 times one up). Each line is cut at the
# page's edge in every run, so the three print the same characters on
# pages of their own shapes. Prints table rows.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf
printf '0 1 10 0 1 9999 1 3 57 0 39 0 none' >KOPRAN.PAR

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" "$@"; }
# 50 columns a line: whole on every page shape at Elite.
portrait() { print_job --print page.txt; }
landscape() { print_job --landscape --print page.txt; }
one_up() { print_job --landscape --right 50 --print page.txt; }
two_up() { print_job --2up --print page.txt; }

bench_text $((10 * 1024 * 1024)) lines.txt
cut -c1-50 lines.txt >page.txt
rm -f lines.txt
read -r portrait_s landscape_s one_s two_s < <(bench_medians 11 portrait landscape one_up two_up)
printf '| landscape, 10 MB of 50-column lines | %s s | %s s portrait | %s |\n' \
  "$landscape_s" "$portrait_s" "$(bench_ratio "$landscape_s" "$portrait_s")"
printf '| two pages a sheet, 10 MB of 50-column lines | %s s | %s s one page a sheet (landscape, laid out) | %s |\n' \
  "$two_s" "$one_s" "$(bench_ratio "$two_s" "$one_s")"
rm -f cap.prn page.txt
