#!/usr/bin/env bash
# The compile's split and per-file cut, sorvik's cut, zalmet's merge and fenlo's compile on
# fuzzed texts (compiler/fuzz) against their oracle.
#   scripts/fuzz-textreaders.sh [seconds] [libFuzzer flags...]   (default 300)
# Megabytes of text per run: a slow run on a busy machine is no hang.
exec "$(dirname "$0")/fuzz.sh" textreaders_fuzz compiler/fuzz "${1:-300}" -timeout=120 "${@:2}"
