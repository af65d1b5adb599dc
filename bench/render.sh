#!/usr/bin/env bash
# The virtual printer: a 100-page print job of the program (download and
# text, captured to a file) rendered to PDF by kopran2-render, against
# pdftotext reading the resulting PDF back in the same run; the PDF's bytes
# per page; and peak memory for 100 and 1,000 pages (it should not grow
# with the job). Prints table rows: what | result | reference | ratio.
# Usage: bench/render.sh [BUILD_DIR]   (default: build)
BUILD=${1:-${BUILD:-$(dirname "$0")/../build}}
export BUILD
source "$(dirname "$0")/lib.sh"
RENDER=$BUILD/kopran2-render
[ -x "$RENDER" ] && [ -x "$KOPRAN2" ] || { echo "render: build first (make)" >&2; exit 1; }
command -v pdftotext >/dev/null || { echo "render: pdftotext missing (poppler-utils)" >&2; exit 1; }
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf

# A text of LINES lines from the sample text; with the fresh settings a page
# holds 55 lines, so 55 * N - 1 lines make N pages.
make_job() {
  local lines=$1 out=$2
  : >text.txt
  while [ "$(wc -l <text.txt)" -lt "$lines" ]; do cat "$BENCH_ROOT/examples/vanban.txt" >>text.txt; done
  head -n "$lines" text.txt >job.txt
  rm -f "$out"
  KOPRAN2_PRINTER=file:$out "$KOPRAN2" --print job.txt
}

make_job $((55 * 100 - 1)) job100.pcl
make_job $((55 * 1000 - 1)) job1000.pcl

render() { "$RENDER" job100.pcl out100.pdf; }
reference() { pdftotext out100.pdf out100.txt; }
render
pages=$(pdfinfo out100.pdf | awk '/^Pages:/ { print $2 }')
render_s=$(bench_seconds 5 render)
read_s=$(bench_seconds 5 reference)
bytes=$(stat -c %s out100.pdf)
printf '| render, %s-page job to PDF | %s s, %s pages/s | %s s pdftotext | %s |\n' \
  "$pages" "$render_s" "$(awk -v p="$pages" -v s="$render_s" 'BEGIN { printf "%.0f", p / s }')" \
  "$read_s" "$(bench_ratio "$render_s" "$read_s")"
printf '| render, PDF bytes per page (%s pages) | %s | %s bytes in all | |\n' \
  "$pages" "$((bytes / pages))" "$bytes"
peak100=$(bench_peak_kb "$RENDER" job100.pcl out100.pdf)
peak1000=$(bench_peak_kb "$RENDER" job1000.pcl out1000.pdf)
printf '| render, peak memory 100 and 1,000 pages | %s KB, %s KB | | %s |\n' \
  "$peak100" "$peak1000" "$(bench_ratio "$peak1000" "$peak100")"
