#!/usr/bin/env bash
# Fuzzing the package check: every seed through the fuzz target, then a bounded fuzzing run
# (3 minutes, at most 2 jobs) with its corpus outside the repository. Fails on any finding.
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
