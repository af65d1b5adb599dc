# Shared helpers of the benchmarks. Source it; BUILD is the build folder.
set -eu
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${BUILD:-$BENCH_ROOT/build}" && pwd)  # absolute: the benchmarks change folder
KOPRAN2=$BUILD/kopran2
BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/kopran2-bench.XXXXXX")
# Jobs without a KOPRAN.PAR print on the system's paper: the benchmarks name
# Letter, so that their pages are the same on every machine.
export PAPERSIZE=letter
trap 'rm -rf "$BENCH_TMP"' EXIT

# A VISCII text of about SIZE bytes, made from the sample texts.
bench_text() {
  local size=$1 out=$2 src
  src=$BENCH_ROOT/examples/vanban.txt
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$size" ]; do cat "$src" "$src" "$src" "$src" >>"$out"; done
  truncate -s "$size" "$out"
}

# The text of IN with every 128 lines joined into one paragraph line, as
# editors write paragraphs (about 3.6 KB a line), into OUT: a long text then
# ends within the 9,999 pages of a page range that runs to the "last" page
# (1 GB is about 5,300 pages), so that the whole of it is printed.
bench_paragraphs() {
  awk '{ printf "%s%s", $0, (NR % 128 ? " " : "\n") } END { if (NR % 128) print "" }' "$1" >"$2"
}

# The 1 GB text of a benchmark: the paragraph lines of the text of about
# 1 MB in LINES, doubled ten times, into OUT.
bench_gigabyte() {
  bench_paragraphs "$1" "$2"
  for _ in $(seq 10); do
    cat "$2" "$2" >"$2.twice"
    mv "$2.twice" "$2"
  done
}

# Peak resident kilobytes of a run that must succeed.
bench_peak_ok_kb() {
  if ! /usr/bin/time -f %M -o "$BENCH_TMP/.peak" "$@" >/dev/null 2>"$BENCH_TMP/.err"; then
    echo "bench: $* failed: $(cat "$BENCH_TMP/.err")" >&2
    exit 1
  fi
  tail -n 1 "$BENCH_TMP/.peak"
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

# Median seconds of each of the commands given, run in turn N times (the
# first, the second, ..., then the first again), so that a slower spell of
# the machine falls on all of them alike. Prints the medians on one line.
# The clock is the shell's own (microseconds), so no clock program runs
# inside a measurement.
bench_medians() {
  local runs=$1 cmd t0 t1 i
  shift
  local -a times=()
  for _ in $(seq "$runs"); do
    i=0
    for cmd in "$@"; do
      t0=${EPOCHREALTIME/./}
      "$cmd" >/dev/null 2>&1
      t1=${EPOCHREALTIME/./}
      times[i]+="$((t1 - t0)) "
      i=$((i + 1))
    done
  done
  for ((i = 0; i < $#; i++)); do
    tr ' ' '\n' <<<"${times[i]}" | sed '/^$/d' | sort -n |
      awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.4f ", m / 1e6 }'
  done
  echo
}
