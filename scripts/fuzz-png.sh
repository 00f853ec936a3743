#!/usr/bin/env bash
# The PNG reader's fuzz target (png/fuzz), with generated pictures of every kind as more seeds.
#   scripts/fuzz-png.sh [seconds] [libFuzzer flags...]   (default 300)
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-fuzz/png_fuzz-corpus
python3 png/fuzz/make_corpus.py build-fuzz/png_fuzz-corpus
exec scripts/fuzz.sh png_fuzz png/fuzz "${1:-300}" -max_len=65536 -rss_limit_mb=4096 "${@:2}"
