#!/usr/bin/env bash
# Presses keys and buttons of qelda's wizard and chapter windows and of sorvik under a real X
# server (Xvfb + openbox + xdotool), as a new user would: Return Return on the wizard's question
# about an existing book, a double click on sorvik's 切割, and Tab then Enter twice quickly in
# 添加文字. Screenshots go to $OUT (default /tmp/realpresses); the script prints what is on disk
# after each step. Needs xvfb, openbox, xdotool, imagemagick, sqlite3.
# Usage: tests/tools/realpresses.sh [build folder]
set -uo pipefail
build=$(realpath "${1:-build}")
out=${OUT:-/tmp/realpresses}
source "$(dirname "${BASH_SOURCE[0]}")/../support/programfolder.sh"
mkdir -p "$out/parts"
export DISPLAY=:${DISPLAY_NUMBER:-92} QT_QPA_PLATFORM=xcb
book_project alpha
printf 'one' > "$prog/alpha/gb2312/1.txt"; printf 'c1 \xd7\xd6\xca\xfd:3' > "$prog/alpha/gb2312/title1.txt"
sqlite3 "$prog/book.db" "CREATE TABLE IF NOT EXISTS book(book TEXT NOT NULL); INSERT INTO book VALUES('alpha');"
source "$(dirname "${BASH_SOURCE[0]}")/../support/xdesktop.sh"
windows() { xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | uniq | tr '\n' '|'; echo; }

# 1. The wizard: an existing book's name, Tab, a title, Return Return.
"$build/bin/qelda" & pids+=($!)
main=$(xdotool search --sync --onlyvisible --class qelda | head -1)
xdotool windowactivate --sync "$main"; sleep 0.5
xdotool mousemove --window "$main" 20 10 click 1; sleep 0.5
xdotool key Down Return; sleep 1
w1=$(window '^第一步$'); echo "first step $w1"
xdotool type --delay 30 alpha; xdotool key Tab; xdotool type --delay 30 T; sleep 0.3
xdotool key Return; sleep 0.8
shot 1-question
xdotool key Return; sleep 0.8
shot 2-after-return-return
echo "windows: $(windows)"
echo "alpha gb2312: $(ls "$prog/alpha/gb2312" | tr '\n' ' ') rows: $(sqlite3 "$prog/book.db" 'select book from book' | tr '\n' ' ')"

# 2. 添加文字 of a new book: body typed, Tab to 确定, Enter twice quickly. (The wizard gives
#    its name box the focus again when the question closes.)
xdotool key ctrl+a; xdotool type --delay 30 gamma; xdotool key Return; sleep 1.5
ch=$(window '^第2步$'); echo "chapters $ch"
shot 3-chapters
xdotool mousemove 211 568 click 1; sleep 1
add=$(window '^添加文字$'); echo "add text $add"
xdotool type --delay 30 big; xdotool key Tab; xdotool type --delay 30 "hello"; sleep 0.2
xdotool key Tab; sleep 0.3
shot 4-tab-to-ok
xdotool key --delay 80 Return Return; sleep 1.5
shot 5-after-enter-enter
echo "windows: $(windows)"
echo "gamma gb2312: $(ls "$prog/gamma/gb2312" | tr '\n' ' ') body: $(od -c "$prog/gamma/gb2312/1.txt" | head -2 | tr -s ' ' | tr '\n' ' ')"
kill "${pids[-1]}"; sleep 0.5

# 3. sorvik: a double click on 切割.
printf 'abcd\r\n' > "$out/src.txt"
"$build/bin/sorvik" & pids+=($!)
cut=$(xdotool search --sync --onlyvisible --name 'txt文件切割器' | head -1)
xdotool windowactivate --sync "$cut"; sleep 0.5
fill() { xdotool mousemove --window "$cut" "$1" "$2" click --repeat 3 --delay 30 1; xdotool type --delay 10 "$3"; }
fill 200 44 "$out/src.txt"; fill 200 116 "$out/parts"; fill 180 164 4; fill 200 212 p; sleep 0.3
shot 6-cut-filled
xdotool mousemove --window "$cut" 416 212 click --repeat 2 --delay 60 1; sleep 1
shot 7-after-double-click
echo "parts: $(ls "$out/parts" | tr '\n' ' ')"
for f in "$out"/parts/*; do echo "$(basename "$f"): $(od -c "$f" | head -1 | cut -c9- | tr -s ' ')"; done
