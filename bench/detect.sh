#!/usr/bin/env bash
# Detection of the encoding on real prose (bench/prose/vanxuoi.txt, in
# UTF-8): the prose in VISCII, TCVN5712-1, CP1258 and UTF-8, cut into
# 10,000 pieces each of 200 bytes to 64 KB that begin at a word, each read
# with no encoding named (bench/detecttool.cpp). Prints table rows: the
# share read right in each encoding, and of UTF-8 pieces of over 1,000
# characters with one stray byte that is not UTF-8 in each; the VISCII
# pieces misread (goal: 0 in 10,000); and the time detection takes a MB
# against iconv's conversion of the same bytes. Then pieces of 200 and
# 1,000 bytes (ending at a word) of technical prose (bench/prose/kythuat.txt)
# and of software texts with few Vietnamese words among English
# (bench/prose/phanmem.txt) in each Vietnamese encoding, and of Western
# prose in eight languages (bench/prose/western.txt) in CP1252: the share
# read as their encoding (goal: 99% each), and of the rest those that read
# as the same text.
source "$(dirname "$0")/lib.sh"
PIECES=${DETECT_PIECES:-10000}
tool=$BENCH_TMP/detecttool
g++ -std=c++20 -O2 -I"$BENCH_ROOT" -o "$tool" "$BENCH_ROOT/bench/detecttool.cpp" \
  "$BUILD/libkopran2_text.a" "$BUILD/libkopran2_sys.a" -lutf8proc
"$tool" "$BENCH_ROOT/bench/prose/vanxuoi.txt" "$PIECES" 1 >"$BENCH_TMP/detect.out"
while read -r what encoding pieces correct wrong; do
  [ "$what" = read ] || continue
  share=$(awk -v c="$correct" -v n="$pieces" 'BEGIN { printf "%.2f%%", 100 * c / n }')
  printf '| detection, %s pieces of prose in %s (200 B to 64 KB) read as %s | %s read right | all | %s%s |\n' \
    "$pieces" "$encoding" "$encoding" "$correct" "$share" "${wrong:+; misread as $wrong}"
  if [ "$encoding" = VISCII ]; then
    printf '| detection, VISCII pieces misread | %s in %s | 0 in 10,000 | %s |\n' \
      "$((pieces - correct))" "$pieces" "$((pieces - correct))"
  fi
done <"$BENCH_TMP/detect.out"
read -r _ _ pieces correct wrong < <(grep '^stray ' "$BENCH_TMP/detect.out")
share=$(awk -v c="$correct" -v n="$pieces" 'BEGIN { printf "%.2f%%", 100 * c / n }')
printf '| detection, %s pieces of prose in UTF-8 (over 1,000 characters) with one stray byte read as UTF-8 | %s read right | all | %s%s |\n' \
  "$pieces" "$correct" "$share" "${wrong:+; misread as $wrong}"
read -r _ choose read iconv_s < <(grep '^time ' "$BENCH_TMP/detect.out")
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
printf '| detection time a MB (the four 8-bit readings scored) | %s ms | %s ms iconv TCVN5712-1 to UTF-8 | %s |\n' \
  "$(ms "$choose")" "$(ms "$iconv_s")" "$(bench_ratio "$choose" "$iconv_s")"
printf '| reading a piece whole a MB (detection and decoding) | %s ms | %s ms iconv TCVN5712-1 to UTF-8 | %s |\n' \
  "$(ms "$read")" "$(ms "$iconv_s")" "$(bench_ratio "$read" "$iconv_s")"
FIXED=${DETECT_FIXED_PIECES:-2000}
for size in 200 1000; do
  "$tool" --fixed "$size" "$FIXED" "$BENCH_ROOT/bench/prose/kythuat.txt" VISCII TCVN5712-1 CP1258 |
    sed 's/^fixed/fixed technical/'
  "$tool" --fixed "$size" "$FIXED" "$BENCH_ROOT/bench/prose/phanmem.txt" VISCII TCVN5712-1 CP1258 |
    sed 's/^fixed/fixed software/'
  "$tool" --fixed "$size" "$FIXED" "$BENCH_ROOT/bench/prose/western.txt" CP1252 | sed 's/^fixed/fixed Western/'
done >"$BENCH_TMP/fixed.out"
while read -r _ prose size encoding pieces correct same wrong; do
  share=$(awk -v c="$correct" -v n="$pieces" 'BEGIN { printf "%.2f%%", 100 * c / n }')
  printf '| detection, %s pieces of %s B of %s prose in %s read as %s | %s read right%s | 99%% | %s%s |\n' \
    "$pieces" "$size" "$prose" "$encoding" "$encoding" "$correct" \
    "$([ "$same" -gt 0 ] && echo ", $same more as the same text")" "$share" "${wrong:+; misread as $wrong}"
done <"$BENCH_TMP/fixed.out"
