#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (in build-fuzz/) and runs it: each of its
# regressions and seeds once, then fuzzing from them for the given time. New inputs go to
# build-fuzz/<target>-corpus, a fault's input to build-fuzz/<target>-crash-… (copy it into the
# target's regressions/ folder once the fault is mended).
#   scripts/fuzz.sh <target> <source folder> [seconds] [libFuzzer flags...]   (default 300 s)
# The scripts fuzz-<name>.sh name the target and folder.
set -euo pipefail
cd "$(dirname "$0")/.."
target="$1"
folder="$2"
seconds="${3:-300}"
shift $(($# < 3 ? $# : 3))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELDA_BENCH=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build-fuzz --target "$target"
inputs=()
for d in "$folder/regressions" "$folder/corpus"; do
  if [ -d "$d" ]; then inputs+=("$d"); fi
done
corpus="build-fuzz/$target-corpus"
mkdir -p "$corpus"
export QT_QPA_PLATFORM=offscreen
build-fuzz/fuzz/"$target" -runs=0 -timeout=10 -rss_limit_mb=2048 "${inputs[@]}"
build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="build-fuzz/$target-" "$@" "$corpus" "${inputs[@]}"
