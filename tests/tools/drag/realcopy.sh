#!/usr/bin/env bash
# Checks by hand under a real X server that a drop on drag is a copy: another program's text
# box (the test-only source with --textbox, its whole text selected) is dragged onto the drop
# window with xdotool; the save window opens with the text, is closed without saving, and the
# source box must still hold its text. A second drag is saved with the proposed folder, which
# a new home lacks: it is made. A drag into the save window's text box is a copy as well.
# Screenshots go to $OUT (default /tmp/drag-realcopy).
# Needs xvfb, openbox, xdotool, x11-utils, imagemagick.
# Usage: tests/tools/drag/realcopy.sh [build folder]
set -euo pipefail
build=$(realpath "${1:-build}")
out=${OUT:-/tmp/drag-realcopy}
rm -rf "$out"; mkdir -p "$out/prog" "$out/home"
export DISPLAY=:${DISPLAY_NUMBER:-57} QELDA_HOME=$out/prog HOME=$out/home QT_QPA_PLATFORM=xcb
source "$(dirname "${BASH_SOURCE[0]}")/../../support/xdesktop.sh"

"$build/bin/drag" & pids+=($!)
window '一拖即存' >/dev/null
printf '文本框里的字\nsecond line' > "$out/text.txt"
"$build/tests/drag_test_source" --textbox "$out/text.txt" "$out/seen.txt" & pids+=($!)
source_window=$(window 'drag source box')
sleep 0.5
shot 1-start


drag_from "$source_window" 30 12

save_form=$(window '存储文字')
sleep 0.5
shot 2-saveform
echo "source box after the drop: $(cat "$out/seen.txt" | od -c | head -2)"
cmp -s "$out/text.txt" "$out/seen.txt" || { echo "the source lost its text"; exit 1; }

# Dragged again into the save window's own text box: a copy too, the source keeps its text.
# The source moves left of the save window, which covered it.
xdotool windowmove --sync "$source_window" 60 300; sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$save_form")"
drag_from "$source_window" 30 12 $((X + 100)) $((Y + 350))
sleep 0.5
shot 2b-into-textbox
cmp -s "$out/text.txt" "$out/seen.txt" || { echo "the source lost its text"; exit 1; }
xdotool windowactivate --sync "$save_form"; sleep 0.3

# Closed without saving: the text is still in the source.
xdotool key --window "$save_form" Escape; sleep 0.5
shot 3-cancelled
cmp -s "$out/text.txt" "$out/seen.txt" || { echo "the source lost its text"; exit 1; }

# Saved with the proposed folder, which does not exist yet.
test ! -e "$HOME/MyQelda"
drag_from "$source_window" 30 12
save_form=$(window '存储文字')
sleep 0.5
xdotool mousemove --window "$save_form" 268 564 click 1  # SaveCom
window '信息' >/dev/null; sleep 0.3
shot 4-saved
xdotool key Return; sleep 0.5
od -c "$HOME/MyQelda/book.txt" | head -3
cmp -s "$out/text.txt" "$out/seen.txt" || { echo "the source lost its text"; exit 1; }
echo "real copy: OK"
