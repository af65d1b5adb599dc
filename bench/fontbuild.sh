#!/usr/bin/env bash
# Time to render the four default fonts with kpfmake, against fc-scan reading
# the same source files (FreeType opening each face) in the same run.
# Usage: bench/fontbuild.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
kpfmake=$build/kpfmake
sources=$build/fonts/sources.txt
[ -x "$kpfmake" ] && [ -f "$sources" ] || { echo "fontbuild: build first (make)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rounds=5
now() { date +%s.%N; }
t0=$(now)
for _ in $(seq $rounds); do
  while IFS=$'\t' read -r name file options; do
    # shellcheck disable=SC2086
    "$kpfmake" $options "$file" "$out/$name.kpf"
  done <"$sources"
done
t1=$(now)
for _ in $(seq $rounds); do
  while IFS=$'\t' read -r name file options; do fc-scan "$file" >/dev/null; done <"$sources"
done
t2=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v n=$rounds 'BEGIN {
  k = (b - a) / n; r = (c - b) / n
  printf "fontbuild: 4 fonts in %.3f s (fc-scan of the same files %.3f s, ratio %.1f)\n", k, r, k / r }'
