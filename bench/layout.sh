#!/usr/bin/env bash
# The text layout against the default layout, in the same run (goal: at
# most 1.2 each). Wrapping: paragraphs against the same text broken into
# lines beforehand by fold -s, which the default layout prints as the same
# lines. Tab stops: lines with tabs at stops every 4 columns against the
# same lines with eight blanks a tab. Both at 10 MB and at 1 GB; the 1 GB
# of paragraphs wraps into more than the page range's 9,999 pages, so both
# of its runs print those and stop. Then the peak memory of the layout over
# 1 GB against 10 MB (goal: flat) and 1 KB. Prints table rows.
source "$(dirname "$0")/lib.sh"
cd "$BENCH_TMP"
cp "$BUILD/fonts/Courier.kpf" . 2>/dev/null || head -c 51200 /dev/zero >Courier.kpf
# The fresh settings on Letter: Elite with an offset of 10 fits 86 columns.
printf '0 1 10 0 1 9999 1 3 57 0 39 0 none' >KOPRAN.PAR
width=86

print_job() { rm -f cap.prn; KOPRAN2_PRINTER=file:cap.prn "$KOPRAN2" "$@"; }
wrap_para() { print_job --wrap --print para.txt; }
plain_folded() { print_job --print folded.txt; }
tabs_stops() { print_job --tabs 4 --print tabs.txt; }
tabs_blanks() { print_job --print tabs.txt; }

# Lines with two tabs each, and paragraphs of 128 such lines joined.
make_texts() {
  local size=$1
  bench_text "$size" lines.txt
  sed 's/ /\t/2; s/ /\t/5' lines.txt >tabs.txt
  bench_paragraphs lines.txt para.txt
  fold -s -w "$width" para.txt >folded.txt
}

make_texts $((10 * 1024 * 1024))
read -r wrap_s folded_s stops_s blanks_s < <(bench_medians 11 wrap_para plain_folded tabs_stops tabs_blanks)
printf '| text layout, wrapping 10 MB of paragraphs | %s s | %s s the same lines broken beforehand | %s |\n' \
  "$wrap_s" "$folded_s" "$(bench_ratio "$wrap_s" "$folded_s")"
printf '| text layout, tab stops every 4 columns, 10 MB | %s s | %s s eight blanks a tab | %s |\n' \
  "$stops_s" "$blanks_s" "$(bench_ratio "$stops_s" "$blanks_s")"

# 1 GB: the 1 MB texts doubled ten times. The paragraphs first, their
# runs short (the first 9,999 pages); then the tabs in paragraph lines, so
# that the whole of them prints within the page range.
bench_text $((1024 * 1024)) lines.txt
sed 's/ /\t/2; s/ /\t/5' lines.txt >tabs1m.txt
bench_gigabyte lines.txt para.txt
fold -s -w "$width" para.txt >folded.txt
read -r wrap_s folded_s < <(bench_medians 7 wrap_para plain_folded)
printf '| text layout, wrapping 1 GB of paragraphs (the first 9,999 pages) | %s s | %s s the same lines broken beforehand | %s |\n' \
  "$wrap_s" "$folded_s" "$(bench_ratio "$wrap_s" "$folded_s")"
rm -f folded.txt
bench_gigabyte tabs1m.txt tabs.txt
rm -f lines.txt tabs1m.txt
read -r stops_s blanks_s < <(bench_medians 3 tabs_stops tabs_blanks)
printf '| text layout, tab stops every 4 columns, 1 GB | %s s | %s s eight blanks a tab | %s |\n' \
  "$stops_s" "$blanks_s" "$(bench_ratio "$stops_s" "$blanks_s")"
rm -f cap.prn

# Peak memory through the line layout: the tabs' paragraphs cut at a
# right margin (the whole gigabyte prints), and the paragraphs wrapped. A
# long text is read ahead in a fixed number of parts: 1 GB is set against
# 10 MB, which is read ahead too, and 1 KB, which is not.
peak() { KOPRAN2_PRINTER=file:/dev/null bench_peak_ok_kb "$KOPRAN2" "$@"; }
peaks() {
  local what=$1 text=$2
  shift 2
  head -c 1024 "$text" >small.txt
  head -c $((10 * 1024 * 1024)) "$text" | sed '$d' >long.txt
  local big long small
  big=$(peak "$@" "$text")
  long=$(peak "$@" long.txt)
  small=$(peak "$@" small.txt)
  printf '| peak memory, %s | %s KB | %s KB at 10 MB, %s KB at 1 KB | %+d KB |\n' \
    "$what" "$big" "$long" "$small" $((big - long))
}
peaks 'print job cut at a right margin with tab stops, 1 GB' tabs.txt --right 60 --tabs 4 --print
peaks 'print job wrapping, 1 GB (the first 9,999 pages)' para.txt --wrap --print
rm -f para.txt tabs.txt small.txt long.txt
