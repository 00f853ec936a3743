#!/usr/bin/env bash
# fenlo's chapter body (ppcbook/fuzz) against its oracle.
#   scripts/fuzz-bookbody.sh [seconds] [libFuzzer flags...]   (default 300)
exec "$(dirname "$0")/fuzz.sh" bookbody_fuzz ppcbook/fuzz "${1:-300}" "${@:2}"
