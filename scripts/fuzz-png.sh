#!/usr/bin/env bash
# Builds the PNG reader's fuzz target with clang and libFuzzer (build-fuzz-png/) and runs it.
#   scripts/fuzz-png.sh [seconds]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz-png -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELDA_BENCH=OFF >/dev/null
cmake --build build-fuzz-png --target png_fuzz
# Inputs that once crashed or timed out run first, each on its own.
QT_QPA_PLATFORM=offscreen build-fuzz-png/fuzz/png_fuzz -timeout=10 -rss_limit_mb=4096 png/fuzz/regressions/*
mkdir -p build-fuzz-png/png-corpus
python3 png/fuzz/make_corpus.py build-fuzz-png/png-corpus
QT_QPA_PLATFORM=offscreen build-fuzz-png/fuzz/png_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=build-fuzz-png/ build-fuzz-png/png-corpus
