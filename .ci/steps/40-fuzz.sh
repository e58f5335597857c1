#!/usr/bin/env bash
# Fuzzing the package check: every seed through the fuzz target, then a bounded fuzzing run
# (3 minutes, at most 2 jobs) with its corpus outside the repository; then the third
# generation's reading likewise (its seeds, and 1 minute). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-deps fuzz

cmake --preset fuzz
cmake --build --preset fuzz

echo "== every seed through the fuzz target"
CORVANE_FUZZ_SLOW_MS=250 build/fuzz/fuzz/corvane_fuzz_check -rss_limit_mb=2048 \
  build/fuzz/fuzz/seeds/* build/fuzz/fuzz/seeds-large/*

work=$(mktemp -d /tmp/corvane-fuzz.XXXXXX)
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2
CORVANE_FUZZ_WORKERS=$jobs fuzz/campaign.sh 180 "$work"
rm -rf "$work"  # kept when something was found

echo "== the third generation's reading: every seed, then 1 minute of fuzzing"
build/fuzz/fuzz/corvane_fuzz_third -rss_limit_mb=2048 build/fuzz/fuzz/seeds-third/*
third=$(mktemp -d /tmp/corvane-fuzz-third.XXXXXX)
mkdir "$third/corpus"
if ! build/fuzz/fuzz/corvane_fuzz_third -max_total_time=60 -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
     -artifact_prefix="$third/" "$third/corpus" build/fuzz/fuzz/seeds-third > "$third/log" 2>&1; then
  grep -B5 -A30 'ERROR\|SUMMARY' "$third/log" >&2 || tail -30 "$third/log" >&2
  echo "the third generation's fuzzing found something: $third" >&2
  exit 1
fi
rm -rf "$third"  # kept when something was found
