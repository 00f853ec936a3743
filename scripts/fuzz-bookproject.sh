#!/usr/bin/env bash
# A book project folder of fuzzed files (editor/fuzz) against its oracle.
#   scripts/fuzz-bookproject.sh [seconds] [libFuzzer flags...]   (default 300)
exec "$(dirname "$0")/fuzz.sh" bookproject_fuzz editor/fuzz "${1:-300}" "${@:2}"
