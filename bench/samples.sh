#!/usr/bin/env bash
# The crops of docs/fonts.md: the top of the test page (examples/testpage.txt)
# printed by kopran2 in each font at 10 and 12 cpi, 6 lpi, rendered at 300
# dpi by kopran2-render --png, cut to its first lines. Writes
# BUILD/font-samples/FONT-PITCH.png (FONT-10.png, FONT-12.png); not
# committed. The build runs it as the target font_samples:
#   cmake --build build --target font_samples
# Usage: bench/samples.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$here/../build}" && pwd)
out=$BUILD/font-samples
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kopran2-samples.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -o "$tmp/ocrtool" "$here/ocrtool.cpp" $(pkg-config --cflags --libs freetype2 cairo)
fonts=(Courier Chancery Palatino Prestige)
for i in 0 1 2 3; do
  for pitch in 10 12; do
    p=0
    [ "$pitch" = 12 ] && p=1
    dir=$tmp/${fonts[$i]}-$pitch
    mkdir -p "$dir/png"
    cp "$here/../examples/testpage.txt" "$dir/testpage.txt"
    echo "$i $p 10 0 1 9999 1 3 57 0 39 0 testpage.txt" >"$dir/KOPRAN.PAR"
    (cd "$dir" && KOPRAN2_PRINTER=file:job.pcl "$BUILD/kopran2" --print testpage.txt &&
      "$BUILD/kopran2-render" --png png job.pcl job.pdf)
    "$tmp/ocrtool" crop "$dir/png/page-001.png" 280 250 1900 1400 "$out/${fonts[$i]}-$pitch.png"
  done
done
echo "samples: $out"
