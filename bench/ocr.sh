#!/usr/bin/env bash
# Legibility of the four fonts, read by an OCR engine: the texts of
# bench/ocr/ (prose and a page of dictionary-like words with every letter)
# printed by kopran2 in each font at 10, 12 and 16.67 cpi (the compressed
# fonts, NAME-c.kpf), 6 lpi, rendered at 300 dpi by kopran2-render --png
# and read by `tesseract -l vie --psm 6`. The reference is the same text
# set in the same cells from the font's own outlines (12 pt for 10 cpi,
# 10 pt for 12 cpi, 7.2 pt for 16.67 cpi: 120 / cpi), rendered 1-bit at 300 dpi
# by bench/ocrtool.cpp. Prints table rows: font and pitch | character error
# rate | the reference's | ratio (errors over the reference's errors).
# Then the PDF as read on a screen: the prose printed in Courier at 10 cpi
# to the virtual printer's PDF, rasterised in grey (smoothed) by
# `pdftoppm -gray` at 72 and 100 dpi and read by tesseract, against the
# same text set as vectors in the font's own face by paps ("TeX Gyre
# Cursor 12", 10 cpi, 6 lpi) and rasterised alike.
# Needs the Debian packages tesseract-ocr and tesseract-ocr-vie (installed
# here when run as root), g++, libfreetype-dev and libcairo2-dev; the
# screen rows need paps too (scripts/setup.sh installs it).
# OCR_SCREEN=0 leaves the screen rows out; OCR_SCREEN_ONLY=1 runs only them.
# Usage: bench/ocr.sh [BUILD_DIR]   (default: build)
# OCR_FONTS="NAME ..." measures only those fonts.
# OCR_KPF_DIR=DIR prints with DIR/NAME.kpf (DIR/NAME-c.kpf at 16.67 cpi)
# instead of the built fonts (to try other kpfmake options), in the screen
# rows too (DIR/Courier.kpf). OCR_PITCHES="16.67" measures only that pitch.
# OCR_KEEP=DIR keeps the pages, the OCR text and the scores in DIR.
BUILD=${1:-${BUILD:-$(dirname "$0")/../build}}
export BUILD
source "$(dirname "$0")/lib.sh"
RENDER=${OCR_RENDER:-$BUILD/kopran2-render}  # OCR_RENDER: another renderer, for A/B runs
[ -x "$RENDER" ] && [ -x "$KOPRAN2" ] || { echo "ocr: build first (make)" >&2; exit 1; }

if ! command -v tesseract >/dev/null || ! tesseract --list-langs 2>/dev/null | grep -qx vie; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "ocr: installing tesseract-ocr tesseract-ocr-vie" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends tesseract-ocr tesseract-ocr-vie >&2
  else
    echo "ocr: needs the Debian packages tesseract-ocr and tesseract-ocr-vie:" >&2
    echo "  sudo apt-get install -y tesseract-ocr tesseract-ocr-vie" >&2
    exit 1
  fi
fi

work=${OCR_KEEP:-$BENCH_TMP/ocr}
mkdir -p "$work"
work=$(cd "$work" && pwd)
tool=$work/ocrtool
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$tool" "$BENCH_ROOT/bench/ocrtool.cpp" $(pkg-config --cflags --libs freetype2 cairo)

# The text: the prose, then the word list on a page of its own.
{
  cat "$BENCH_ROOT/bench/ocr/vanxuoi.utf8.txt"
  lines=$(wc -l <"$BENCH_ROOT/bench/ocr/vanxuoi.utf8.txt")
  for _ in $(seq $(((55 - lines % 55) % 55))); do echo; done
  cat "$BENCH_ROOT/bench/ocr/tuvung.utf8.txt"
} >"$work/text.utf8.txt"
iconv -f UTF-8 -t VISCII "$work/text.utf8.txt" >"$work/text.txt"

# NFC, so that a letter read as base and combining marks counts as the
# letter.
nfc() {
  if command -v python3 >/dev/null; then
    python3 -c 'import sys, unicodedata; sys.stdout.write(unicodedata.normalize("NFC", sys.stdin.read()))'
  else
    cat  # tesseract writes composed letters; python3 only makes sure
  fi
}

# Reads every page-*.png of DIR into DIR/ocr.txt.
read_pages() {
  local dir=$1 page
  : >"$dir/ocr.raw"
  for page in "$dir"/page-*.png; do
    OMP_THREAD_LIMIT=1 tesseract "$page" - -l vie --psm 6 2>/dev/null >>"$dir/ocr.raw"
    echo >>"$dir/ocr.raw"
  done
  nfc <"$dir/ocr.raw" >"$dir/ocr.txt"
}

# One font at one pitch: the printed pages and the reference.
one() {
  local index=$1 name=$2 file=$3 pitch=$4 dir
  local cell=30 px=50 p=0 second="" kpf=$name.kpf
  if [ "$pitch" = 12 ]; then cell=25 px=41.667 p=1; fi
  # The compressed pitch: its cell is its 18-dot advance; KOPRAN.PAR's
  # first line holds Elite and the second line the pitch.
  if [ "$pitch" = 16.67 ]; then cell=18 px=30 p=1 second="pitch=16.67" kpf=$name-c.kpf; fi
  dir=$work/$name-$pitch
  rm -rf "$dir"
  mkdir -p "$dir/print" "$dir/ref"
  (
    cd "$dir"
    cp "$work/text.txt" text.txt
    if [ -n "${OCR_KPF_DIR:-}" ]; then cp "$OCR_KPF_DIR/$kpf" .; fi
    echo "$index $p 10 0 1 9999 1 3 57 0 39 0 text.txt" >KOPRAN.PAR
    if [ -n "$second" ]; then echo "$second" >>KOPRAN.PAR; fi
    KOPRAN2_PRINTER=file:job.pcl "$KOPRAN2" --print text.txt
    "$RENDER" --png print job.pcl job.pdf
  )
  "$tool" ref "$file" "$px" "$cell" "$work/text.utf8.txt" "$dir/ref"
  read_pages "$dir/print"
  read_pages "$dir/ref"
  "$tool" cer "$work/text.utf8.txt" "$dir/print/ocr.txt" >"$dir/print/score"
  "$tool" cer "$work/text.utf8.txt" "$dir/ref/ocr.txt" >"$dir/ref/score"
}

# The prose read from the screen: DIR/doc.pdf at each resolution, into
# DIR/DPI/ocr.txt and DIR/DPI/score.
screen_pages() {
  local dir=$1 dpi
  for dpi in 72 100; do
    mkdir -p "$dir/$dpi"
    pdftoppm -gray -r "$dpi" -png "$dir/doc.pdf" "$dir/$dpi/page"
    read_pages "$dir/$dpi"
    "$tool" cer "$work/screen/prose.utf8.txt" "$dir/$dpi/ocr.txt" >"$dir/$dpi/score"
  done
}

screen() {
  mkdir -p "$work/screen/print" "$work/screen/ref"
  cp "$BENCH_ROOT/bench/ocr/vanxuoi.utf8.txt" "$work/screen/prose.utf8.txt"
  (
    cd "$work/screen/print"
    iconv -f UTF-8 -t VISCII "$work/screen/prose.utf8.txt" >prose.txt
    if [ -n "${OCR_KPF_DIR:-}" ]; then cp "$OCR_KPF_DIR/Courier.kpf" .; fi
    echo "0 0 10 0 1 9999 1 3 57 0 39 0 prose.txt" >KOPRAN.PAR
    KOPRAN2_PRINTER=file:job.pcl "$KOPRAN2" --print prose.txt
    "$RENDER" job.pcl doc.pdf
  )
  (
    cd "$work/screen/ref"
    paps --font="TeX Gyre Cursor 12" --cpi=10 --lpi=6 --paper=letter "$work/screen/prose.utf8.txt" >doc.ps
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o doc.pdf doc.ps
  )
  screen_pages "$work/screen/print" &
  screen_pages "$work/screen/ref" &
  wait
  local dpi e n re rn
  for dpi in 100 72; do
    read -r e n <"$work/screen/print/$dpi/score"
    read -r re rn <"$work/screen/ref/$dpi/score"
    awk -v d="$dpi" -v e="$e" -v n="$n" -v re="$re" 'BEGIN {
      if (re > 0) ratio = sprintf("%.2f", e / re); else ratio = (e == 0 ? "1.00" : "inf")
      printf "| OCR of the PDF on screen, Courier 10 cpi, pdftoppm -gray %s dpi | %.2f %% (%d of %d) | %.2f %% (%d) paps TeX Gyre Cursor 12 | %s |\n",
        d, 100 * e / n, e, n, 100 * re / n, re, ratio }'
  done
}

if [ "${OCR_SCREEN:-1}" != 0 ] && command -v paps >/dev/null; then
  if [ "${OCR_SCREEN_ONLY:-0}" = 1 ]; then
    screen
    exit 0
  fi
  screen >"$work/screen.rows" &
elif [ "${OCR_SCREEN:-1}" != 0 ]; then
  echo "| OCR of the PDF on screen | not run: needs paps | | |" >"$work/screen.rows"
fi

all=(Courier Chancery Palatino Prestige)
read -r -a fonts <<<"${OCR_FONTS:-${all[*]}}"  # OCR_FONTS="Courier Palatino": only those
read -r -a pitches <<<"${OCR_PITCHES:-10 12 16.67}"
for i in 0 1 2 3; do
  name=${all[$i]}
  [[ " ${fonts[*]} " == *" $name "* ]] || continue
  file=$(awk -F '\t' -v n="$name" '$1 == n { print $2 }' "$BUILD/fonts/sources.txt")
  [ -n "$file" ] || { echo "ocr: $BUILD/fonts/sources.txt lacks $name" >&2; exit 1; }
  for pitch in "${pitches[@]}"; do one "$i" "$name" "$file" "$pitch" & done
done
wait

for name in "${fonts[@]}"; do
  for pitch in "${pitches[@]}"; do
    read -r e n <"$work/$name-$pitch/print/score"
    read -r re rn <"$work/$name-$pitch/ref/score"
    awk -v f="$name" -v p="$pitch" -v e="$e" -v n="$n" -v re="$re" 'BEGIN {
      if (re > 0) ratio = sprintf("%.2f", e / re); else ratio = (e == 0 ? "1.00" : "inf")
      printf "| OCR, %s %s cpi, character errors | %.2f %% (%d of %d) | %.2f %% (%d) own outlines | %s |\n",
        f, p, 100 * e / n, e, n, 100 * re / n, re, ratio }'
  done
done
wait
if [ -f "$work/screen.rows" ]; then cat "$work/screen.rows"; fi
