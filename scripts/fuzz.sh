#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (in build-fuzz/) and runs it: each of its
# regressions and seeds once, then fuzzing from them for the given time. Everything it writes
# stays in build-fuzz/: new inputs in build-fuzz/<target>-corpus, a fault's input as
# build-fuzz/<target>-crash-… (copy it into the target's regressions/ folder once the fault is
# mended), the logs of -jobs as build-fuzz/fuzz-<n>.log.
#   scripts/fuzz.sh <target> <source folder> [seconds] [libFuzzer flags...]   (default 300 s)
# The scripts fuzz-<name>.sh name the target and folder. What they need beyond the build's own
# packages (clang and its libFuzzer) is installed by scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
target="$1"
folder="$2"
seconds="${3:-300}"
shift $(($# < 3 ? $# : 3))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELDA_BENCH=OFF \
  -UQELDA_HAVE_LIBFUZZER >/dev/null
if ! grep -q '^QELDA_HAVE_LIBFUZZER:INTERNAL=1' build-fuzz/CMakeCache.txt; then
  echo "clang here has no libFuzzer: run scripts/deps.sh (it installs libclang-rt-dev)" >&2
  exit 1
fi
cmake --build build-fuzz --target "$target"
inputs=()
for d in "$folder/regressions" "$folder/corpus"; do
  if [ -d "$d" ]; then inputs+=("$root/$d"); fi
done
# libFuzzer writes its -jobs logs into the folder it runs in: the build folder, not the checkout.
cd build-fuzz
corpus="$target-corpus"
mkdir -p "$corpus"
export QT_QPA_PLATFORM=offscreen
fuzz/"$target" -runs=0 -timeout=10 -rss_limit_mb=2048 "${inputs[@]}"
fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$root/build-fuzz/$target-" "$@" "$corpus" "${inputs[@]}"
