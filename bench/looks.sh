#!/usr/bin/env bash
# The pages of docs/landscape.md, made again: a code listing (output/runs.cpp)
# printed two pages a sheet with headers, and a 132-column report
# (bench/texts/report132.utf8.txt) printed in landscape at 16.67 characters
# an inch, each through the virtual printer to a PNG at 100 dpi, beside
# enscript's -2r of the same listing and -r of the report (in Latin-1, which
# is what enscript reads) to look at side by side.
# Usage: bench/looks.sh [BUILD_DIR] [OUT_DIR]   (default: build, docs)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$here/../build}" && pwd)
OUT=$(cd "${2:-$here/../docs}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KOPRAN2_FONTS=$BUILD/fonts PAPERSIZE=letter
cp "$here/../output/runs.cpp" "$tmp/listing.cpp"
cp "$here/texts/report132.utf8.txt" "$tmp/report.txt"
cd "$tmp"
KOPRAN2_PRINTER=pdf:listing.pdf "$BUILD/kopran2" --2up --header --print listing.cpp
KOPRAN2_PRINTER=pdf:report.pdf "$BUILD/kopran2" --landscape --pitch 16.67 --left 0 --print report.txt
pdftoppm -png -r 100 -f 1 -l 1 -singlefile listing.pdf "$OUT/two-up-listing"
pdftoppm -png -r 100 -singlefile report.pdf "$OUT/landscape-report"
if command -v enscript >/dev/null; then
  enscript -2r -q -p listing.ps listing.cpp
  gs -q -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -dFirstPage=1 -dLastPage=1 -sOutputFile="$OUT/enscript-2r-listing.png" listing.ps
  iconv -f utf-8 -t latin1//TRANSLIT report.txt >report.l1
  enscript -r -q -f Courier6.5 -p report.ps report.l1
  gs -q -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -sOutputFile="$OUT/enscript-r-report.png" report.ps
fi
