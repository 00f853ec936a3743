#!/usr/bin/env bash
# Runs the test-only host under Xvfb and takes two screenshots: while the picture loads (strips
# of 16 rows painted so far) and when it is done.
#   tests/png/host/screenshot.sh <build folder> [output folder]
set -euo pipefail
build="${1:?build folder}"
out="${2:-$build}"
xvfb-run -a -s "-screen 0 760x340x24" bash -c "
  '$build/tests/png_host' '' 7 &
  host=\$!
  sleep 1.6
  import -window root '$out/png_host_loading.png'
  sleep 3.5
  import -window root '$out/png_host_done.png'
  wait \$host
"
echo "$out/png_host_loading.png $out/png_host_done.png"
