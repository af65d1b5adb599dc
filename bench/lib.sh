# Shared helpers of the benchmarks. Source it; BUILD is the build folder.
set -eu
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${BUILD:-$BENCH_ROOT/build}" && pwd)  # absolute: the benchmarks change folder
KOPRAN2=$BUILD/kopran2
BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kopran2-bench.XXXXXX")
trap 'rm -rf "$BENCH_TMP"' EXIT

# A VISCII text of about SIZE bytes, made from the sample texts.
bench_text() {
  local size=$1 out=$2 src
  src=$BENCH_ROOT/examples/vanban.txt
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$size" ]; do cat "$src" "$src" "$src" "$src" >>"$out"; done
  truncate -s "$size" "$out"
}

# Seconds (best of N runs) that a command takes.
bench_seconds() {
  local runs=$1 best="" t0 t1 t
  shift
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    t=$((t1 - t0))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# Peak resident memory of a command, in kilobytes.
bench_peak_kb() {
  /usr/bin/time -f %M -o "$BENCH_TMP/.peak" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$BENCH_TMP/.peak"
}

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
