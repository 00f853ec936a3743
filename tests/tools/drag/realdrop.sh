#!/usr/bin/env bash
# Checks drag by hand under a real X server: Xvfb with a window manager, the test-only drag
# source driven by xdotool (press, move in steps onto the drop window, release). Saves with
# AutoSave ticked, drops again, and looks for book.txt and book1.txt. Screenshots go to
# $OUT (default /tmp/drag-realdrop). Needs xvfb, openbox, xdotool, x11-utils, imagemagick.
# Usage: tests/tools/drag/realdrop.sh [build folder]
set -euo pipefail
build=$(realpath "${1:-build}")
out=${OUT:-/tmp/drag-realdrop}
rm -rf "$out"; mkdir -p "$out/prog" "$out/home/MyQelda"
export DISPLAY=:${DISPLAY_NUMBER:-57} QELDA_HOME=$out/prog HOME=$out/home QT_QPA_PLATFORM=xcb
source "$(dirname "${BASH_SOURCE[0]}")/../../support/xdesktop.sh"

"$build/bin/drag" & pids+=($!)
drop_window=$(window '一拖即存')
printf '拖来的第一段\n第二行 with ASCII\r\n末行' > "$out/text.txt"
"$build/tests/drag_test_source" "$out/text.txt" & pids+=($!)
source_window=$(window 'drag source')
sleep 0.5
shot 1-start


drag_from "$source_window" 100 60
save_form=$(window '存储文字')
sleep 0.5
shot 2-saveform
xdotool mousemove --window "$save_form" 34 164 click 1   # AutoSave
sleep 0.2
xdotool mousemove --window "$save_form" 268 564 click 1  # SaveCom
window '信息' >/dev/null; sleep 0.3
shot 3-saved
xdotool key Return; sleep 0.5

drag_from "$source_window" 100 60
window '信息' >/dev/null; sleep 0.3
shot 4-autosaved
xdotool key Return; sleep 0.5

echo "drop window state: $(xprop -id "$drop_window" _NET_WM_STATE)"
echo "drop window frame: $(xprop -id "$drop_window" _NET_FRAME_EXTENTS)"
xdotool getwindowgeometry "$drop_window"
ls -l "$HOME/MyQelda"
for f in book.txt book1.txt; do
  test -f "$HOME/MyQelda/$f" || { echo "missing $f"; exit 1; }
  od -c "$HOME/MyQelda/$f" | tail -3
done
echo "real drop: OK"
