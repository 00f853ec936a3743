#!/usr/bin/env bash
# Walks the book windows under Xvfb and saves a picture of each window.
#   tests/editor/host/screenshot.sh <build folder> [output folder]
set -euo pipefail
build="${1:?build folder}"
out="${2:-$build/book-shots}"
mkdir -p "$out"
home="$(mktemp -d)"
cp -a "$build/bin/0Vizivo" "$home/"
QELDA_HOME="$home" xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/book_host" "$out"
rm -rf "$home"
ls "$out"
