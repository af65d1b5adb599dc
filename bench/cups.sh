#!/usr/bin/env bash
# A 100-page job through CUPS' own filter runner (cupsfilter) with the
# LaserJet model, against `kopran2 --print` of the same file to a capture
# file in the same run (goal: at most 1.2). Beside it, to tell the parts
# apart: the filter started alone as the scheduler starts it, cupsfilter's
# own work without running the filter (--list-filters: it reads the MIME
# database and the model, as for every job), and a 1,000-page job. Prints
# table rows: what | seconds | reference seconds | ratio.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
command -v cupsfilter >/dev/null || PATH=$PATH:/usr/sbin
# 100 pages of 55 lines (the default layout), from the sample text.
src=$BENCH_ROOT/examples/vanban.txt
: >job.txt
while [ "$(wc -l <job.txt)" -lt 5499 ]; do cat "$src" >>job.txt; done
head -n 5499 job.txt >job100.txt
# CUPS' programs with the filter linked in, as make install links it.
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
mkdir -p sb/filter
for d in "$serverbin"/*; do [ "$(basename "$d")" = filter ] || ln -s "$d" sb/; done
ln -s "$BUILD/kopran2-filter" sb/filter/kopran2-filter
printf 'ServerBin %s/sb\n' "$BENCH_TMP" >cups-files.conf
printf '0 1 10 0 1 9999 1 3 57 0 39 0 job100.txt' >KOPRAN.PAR

filter_job() { cupsfilter -e -c cups-files.conf -p "$BUILD/cups/kopran2-laserjet.ppd" -m printer/bench "$job" >out.prn 2>/dev/null; }
filter_alone() { PPD="$BUILD/cups/kopran2-laserjet.ppd" "$BUILD/kopran2-filter" 1 bench bench 1 "" "$job" >out.prn 2>/dev/null; }
cupsfilter_only() { cupsfilter -e -c cups-files.conf -p "$BUILD/cups/kopran2-laserjet.ppd" -m printer/bench --list-filters "$job" >/dev/null 2>&1; }
print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" --print "$job"; }
job=job100.txt
filter_job
print_job 2>/dev/null
cmp -s out.prn cap.prn || { echo "bench: the filter's job differs from kopran2 --print" >&2; exit 1; }
row() { printf '| %s | %s s | %s s kopran2 --print to a capture | %s |\n' "$1" "$2" "$3" "$(bench_ratio "$2" "$3")"; }
print_s=$(bench_seconds 9 print_job)
row "CUPS filter, 100-page job through cupsfilter" "$(bench_seconds 9 filter_job)" "$print_s"
row "CUPS filter alone, 100-page job" "$(bench_seconds 9 filter_alone)" "$print_s"
row "cupsfilter without the filter (--list-filters)" "$(bench_seconds 9 cupsfilter_only)" "$print_s"
for _ in $(seq 9); do cat job100.txt; done >job1000.txt
cat job100.txt >>job1000.txt
job=job1000.txt
row "CUPS filter, 1,000-page job through cupsfilter" "$(bench_seconds 5 filter_job)" "$(bench_seconds 5 print_job)"
