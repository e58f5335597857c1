#!/usr/bin/env bash
# CI: the page in the browser. Builds the native programs that its tests compare it with, then
# the page with Emscripten, and runs its tests in headless Chromium (label browser).
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-deps web

cmake --preset release
cmake --build --preset release --target corvane-scan write_samples write_third_samples write_split_samples make_random_packages make_scan_corpus
timeout -k 30 1800 cmake --workflow --preset wasm
