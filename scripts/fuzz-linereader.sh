#!/usr/bin/env bash
# The line reader and the code page counts (common/fuzz) against its oracle.
#   scripts/fuzz-linereader.sh [seconds] [libFuzzer flags...]   (default 300)
exec "$(dirname "$0")/fuzz.sh" linereader_fuzz common/fuzz "${1:-300}" "${@:2}"
