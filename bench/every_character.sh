#!/usr/bin/env bash
# A page of the mixed-script sample (examples/world.utf8.txt: signs, arrows,
# box drawing, Greek, Cyrillic, Han, kana, Hangul, emoji among Vietnamese)
# printed for a LaserJet: the bytes of this program's job, on the printer's
# own soft fonts, against the PCL of the same page as a raster (paps'
# PostScript through GhostScript's ljet4 at 300 dpi), and the time of the job
# against paps' alone and against paps with the rasterizing; the same for ten
# pages of it (the soft fonts go to the printer once a job, the raster each
# page). Prints table rows.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
command -v paps >/dev/null && command -v gs >/dev/null || { echo "bench: every_character needs paps and gs" >&2; exit 0; }
cp "$BENCH_ROOT/examples/world.utf8.txt" world.txt
for _ in $(seq 10); do cat world.txt; printf '\f'; done >world10.txt
export KOPRAN2_FONTS=$BUILD/fonts

TEXT=world.txt
ours() { rm -f ours.prn; KOPRAN2_PRINTER=file:ours.prn "$KOPRAN2" --form-feeds --print "$TEXT"; }
paps_only() { paps --paper=letter "$TEXT" >paps.ps; }
paps_raster() { paps --paper=letter "$TEXT" | gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ljet4 -r300 -sOutputFile=paps.prn -; }
for TEXT in world.txt world10.txt; do
  pages=$([ "$TEXT" = world.txt ] && echo "a page" || echo "ten pages")
  ours
  paps_raster
  read -r ours_s paps_s raster_s < <(bench_medians 11 ours paps_only paps_raster)
  ours_b=$(stat -c %s ours.prn)
  raster_b=$(stat -c %s paps.prn)
  printf '| every character: PCL bytes of %s of the mixed-script sample | %s bytes | %s bytes paps + gs ljet4 | %s |\n' \
    "$pages" "$ours_b" "$raster_b" "$(bench_ratio "$ours_b" "$raster_b")"
  printf '| every character: time to print %s of it | %s s | %s s paps to PostScript | %s |\n' \
    "$pages" "$ours_s" "$paps_s" "$(bench_ratio "$ours_s" "$paps_s")"
  printf '| every character: the same | %s s | %s s paps + gs ljet4 | %s |\n' \
    "$ours_s" "$raster_s" "$(bench_ratio "$ours_s" "$raster_s")"
done
