#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, starting from the
# seed corpus in tests/fuzz/corpus/NAME. What a run learns is kept in
# BUILD/corpus/NAME (the seeds in the repository stay as they are); a crash,
# a failed invariant, a leak or an input that takes over 10 s fails the run
# and leaves the input in BUILD/artifacts/. A target whose seed folder is
# missing, is a link to nothing or holds no seed fails without running: a
# fuzzer started from nothing finds little in a short run.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
set -u
build=$(cd "$1" && pwd)
seconds=$2
seeds=$(cd "$(dirname "$0")/corpus" && pwd)
mkdir -p "$build/artifacts"
failed=()
shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets in $build/fuzz" >&2; exit 1; }
for target in "${targets[@]}"; do
  name=$(basename "$target")
  mkdir -p "$build/corpus/$name"
  corpora=("$build/corpus/$name")
  log=$build/artifacts/$name.log
  printf 'fuzz: %-16s %ss ... ' "$name" "$seconds"
  folder=$seeds/$name
  if [ -L "$folder" ] && [ ! -e "$folder" ]; then
    echo "FAILED (seed folder $folder is a link to $(readlink "$folder"), which does not exist)"
    failed+=("$name"); continue
  elif [ ! -d "$folder" ]; then
    echo "FAILED (no seed folder $folder)"
    failed+=("$name"); continue
  elif [ -z "$(find -L "$folder" -mindepth 1 -maxdepth 1 -type f -print -quit)" ]; then
    echo "FAILED (no seeds in $folder)"
    failed+=("$name"); continue
  fi
  corpora+=("$folder")
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
      "${corpora[@]}" >"$log" 2>&1; then
    echo "ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "FAILED"
    grep -E -A30 '^==[0-9]+==ERROR|invariant failed|runtime error|SUMMARY' "$log" | head -60
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs and logs in $build/artifacts/)" >&2
  exit 1
fi
