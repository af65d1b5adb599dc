#!/usr/bin/env bash
# The virtual printer: print jobs of the program (download and text,
# captured to a file) rendered by kopran2-render. Rows: 100 and 1,000 pages
# to PDF against pdftotext reading the resulting PDF back in the same run;
# the PDF's bytes per page and the test page's bytes against ghostscript's
# pdfwrite writing the same pages again, and against GhostPCL's pdfwrite
# rendering the test page's printer stream itself (when GPCL6, by default
# ../shared/tools/gpcl6 beside the source tree, is there); the test page as
# a 300-dpi PNG against ghostscript's pngmono device rendering that page's
# PDF at 300 dpi, and the 100-page job's PNG pages likewise; peak memory
# for 100 and 1,000 pages (it should not grow with the job).
# Prints table rows: what | result | reference | ratio.
# Usage: bench/render.sh [BUILD_DIR]   (default: build)
BUILD=${1:-${BUILD:-$(dirname "$0")/../build}}
export BUILD
source "$(dirname "$0")/lib.sh"
RENDER=$BUILD/kopran2-render
[ -x "$RENDER" ] && [ -x "$KOPRAN2" ] || { echo "render: build first (make)" >&2; exit 1; }
command -v pdftotext >/dev/null || { echo "render: pdftotext missing (poppler-utils)" >&2; exit 1; }
command -v gs >/dev/null || { echo "render: gs missing (ghostscript)" >&2; exit 1; }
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
cp "$BENCH_ROOT/examples/testpage.txt" .
rm -f testpage.pcl
KOPRAN2_PRINTER=file:testpage.pcl "$KOPRAN2" --print testpage.txt

gs_pdf() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o "$2" "$1"; }

for n in 100 1000; do
  render() { "$RENDER" job$n.pcl out$n.pdf; }
  reference() { pdftotext out$n.pdf out$n.txt; }
  render
  pages=$(pdfinfo out$n.pdf | awk '/^Pages:/ { print $2 }')
  runs=5
  render_s=$(bench_seconds $runs render)
  read_s=$(bench_seconds $runs reference)
  printf '| render, %s-page job to PDF | %s s, %s pages/s | %s s pdftotext | %s |\n' \
    "$pages" "$render_s" "$(awk -v p="$pages" -v s="$render_s" 'BEGIN { printf "%.0f", p / s }')" \
    "$read_s" "$(bench_ratio "$render_s" "$read_s")"
  bytes=$(stat -c %s out$n.pdf)
  gs_pdf out$n.pdf gs$n.pdf
  gs_bytes=$(stat -c %s gs$n.pdf)
  printf '| render, PDF bytes per page (%s pages) | %s | %s gs pdfwrite | %s |\n' \
    "$pages" "$((bytes / pages))" "$((gs_bytes / pages))" "$(bench_ratio "$bytes" "$gs_bytes")"
done

"$RENDER" testpage.pcl testpage.pdf
gs_pdf testpage.pdf gs-testpage.pdf
bytes=$(stat -c %s testpage.pdf)
gs_bytes=$(stat -c %s gs-testpage.pdf)
printf '| render, PDF of the test page | %s bytes | %s bytes gs pdfwrite | %s |\n' \
  "$bytes" "$gs_bytes" "$(bench_ratio "$bytes" "$gs_bytes")"
GPCL6=${GPCL6:-$BENCH_ROOT/../shared/tools/gpcl6}
if [ -x "$GPCL6" ]; then
  "$GPCL6" -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -J"@PJL SET PAPER=LETTER" -o gpcl-testpage.pdf \
    testpage.pcl >/dev/null 2>&1
  pcl_bytes=$(stat -c %s gpcl-testpage.pdf)
  printf '| render, PDF of the test page, against GhostPCL | %s bytes | %s bytes gpcl6 pdfwrite | %s |\n' \
    "$bytes" "$pcl_bytes" "$(bench_ratio "$bytes" "$pcl_bytes")"
fi

# One 300-dpi page as PNG: the tool's whole run (reading the capture and
# writing the PDF too) against ghostscript rendering the page's PDF.
png() { "$RENDER" --png png testpage.pcl png.pdf; }
png_reference() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r300 -o gs-page.png testpage.pdf; }
png
png_s=$(bench_seconds 9 png)
gs_s=$(bench_seconds 9 png_reference)
png_reference
printf '| render, 300-dpi PNG of a page | %s s, %s bytes | %s s, %s bytes gs pngmono | %s |\n' \
  "$png_s" "$(stat -c %s png/page-001.png)" "$gs_s" "$(stat -c %s gs-page.png)" "$(bench_ratio "$png_s" "$gs_s")"

# 100 pages as PNG: the tool's run to PDF and PNG, less its run to PDF
# alone, against ghostscript rendering those pages' PDF at 300 dpi.
rm -rf png100 && mkdir png100
png100() { "$RENDER" --png png100 job100.pcl png100.pdf; }
pdf100() { "$RENDER" job100.pcl png100.pdf; }
png100_reference() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r300 -o gs100-%03d.png out100.pdf; }
read -r png100_s pdf100_s gs100_s <<<"$(bench_medians 5 png100 pdf100 png100_reference)"
printf '| render, 100 pages to 300-dpi PNG, per page | %s s | %s s gs pngmono | %s |\n' \
  "$(awk -v a="$png100_s" -v b="$pdf100_s" 'BEGIN { printf "%.4f", (a - b) / 100 }')" \
  "$(awk -v g="$gs100_s" 'BEGIN { printf "%.4f", g / 100 }')" \
  "$(awk -v a="$png100_s" -v b="$pdf100_s" -v g="$gs100_s" 'BEGIN { printf "%.2f", (a - b) / g }')"

peak100=$(bench_peak_kb "$RENDER" job100.pcl out100.pdf)
peak1000=$(bench_peak_kb "$RENDER" job1000.pcl out1000.pdf)
printf '| render, peak memory 100 and 1,000 pages | %s KB, %s KB | | %s |\n' \
  "$peak100" "$peak1000" "$(bench_ratio "$peak1000" "$peak100")"
peakpng=$(bench_peak_kb "$RENDER" --png png testpage.pcl png.pdf)
printf '| render, peak memory of a PNG page | %s KB | | |\n' "$peakpng"
