#!/usr/bin/env bash
# Clicks through qelda's book windows under a real X server (Xvfb + openbox + xdotool), as a
# new user would: 文件 → 编辑 and 删除 → 是 with nothing clicked in the list, 打开 with nothing
# clicked, 删除章节 and 修改章节 with nothing clicked, the preview following the Down key,
# a double click on 下一步 and on 确定. Screenshots go to $OUT (default /tmp/book-realclicks);
# the script prints the book folders and database rows after each step.
# Needs xvfb, openbox, xdotool, imagemagick, sqlite3.
# Usage: tests/editor/host/realclicks.sh [build folder]
set -uo pipefail
build=$(realpath "${1:-build}")
out=${OUT:-/tmp/book-realclicks}
source "$(dirname "${BASH_SOURCE[0]}")/../../support/programfolder.sh"
export DISPLAY=:${DISPLAY_NUMBER:-61} QT_QPA_PLATFORM=xcb
for b in alpha beta; do
  book_project "$b"
  printf 'one' > "$prog/$b/gb2312/1.txt"; printf 'c1 \xd7\xd6\xca\xfd:3' > "$prog/$b/gb2312/title1.txt"
  printf 'two' > "$prog/$b/gb2312/2.txt"; printf 'c2 \xd7\xd6\xca\xfd:3' > "$prog/$b/gb2312/title2.txt"
done
sqlite3 "$prog/book.db" "CREATE TABLE IF NOT EXISTS book(book TEXT NOT NULL); INSERT INTO book VALUES('alpha'),('beta');"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/xdesktop.sh"
"$build/bin/qelda" & pids+=($!)
sleep 2
main=$(xdotool search --sync --onlyvisible --class qelda | head -1)
echo "main window $main"
xdotool windowactivate --sync "$main"; sleep 0.3
xdotool mousemove --window "$main" 20 10 click 1; sleep 0.5
shot 1-filemenu
# 编辑 is the second item of the menu
xdotool key Down Down Return; sleep 1
openform=$(window '^打开$')
echo "open form $openform"
sleep 0.5
shot 2-openform
eval "$(xdotool getwindowgeometry --shell "$openform")"
xdotool mousemove 651 541 click 1; sleep 0.8
shot 3-question
q=$(window '^询问$'); echo "question $q"
xdotool key --window "$q" alt+y 2>/dev/null || xdotool key alt+y; sleep 0.8   # 是 (Return answers 否)
shot 4-after-yes
xdotool key Return; sleep 0.5
xdotool mousemove 565 541 click 1; sleep 0.8
shot 5-after-open
xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | uniq
echo "folders: $(ls -d $prog/alpha $prog/beta 2>&1 | tr '\n' ' ')"
echo "rows: $(sqlite3 "$prog/book.db" 'select book from book' | tr '\n' ' ')"
xdotool mousemove 350 291 click 1; sleep 0.3
xdotool mousemove 565 541 click 1; sleep 1
ch=$(window '^第2步$'); echo "chapters $ch"
sleep 0.5
shot 6-chapters
xdotool mousemove 382 568 click 1; sleep 0.8
xdotool key alt+y; sleep 0.8   # 是 to 是否删除? (Return answers 否)
shot 7-delete-nothing-chosen
xdotool key Return; sleep 0.5
xdotool mousemove 296 568 click 1; sleep 0.8
shot 8-edit-nothing-chosen
xdotool key Return; sleep 0.5
xdotool mousemove 200 259 click 1; sleep 0.3
xdotool key Down; sleep 0.5
shot 9-preview-after-down
echo "alpha gb2312: $(ls $prog/alpha/gb2312 | tr '\n' ' ')"
# Back to a fresh first step: 上一步 of the chapter window of a reopened book.
xdotool mousemove 640 626 click 1; sleep 1
w1=$(window '^第一步$'); echo "first step $w1"
sleep 0.3
shot 10-firststep
xdotool type --delay 20 gamma; sleep 0.2
xdotool mousemove 590 272 click 1; xdotool type --delay 20 T; sleep 0.2
xdotool mousemove 615 558 click --repeat 2 --delay 15 1; sleep 1.5
shot 11-after-double-next
xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | uniq | tr '\n' '|'; echo
echo "rows: $(sqlite3 "$prog/book.db" 'select book from book' | tr '\n' ' ')"
xdotool mousemove 211 568 click 1; sleep 1
shot 12-addtext
xdotool type --delay 20 big; sleep 0.2
xdotool mousemove 500 400 click 1; xdotool type --delay 10 "hello world"; sleep 0.5
shot 13-body
xdotool mousemove 595 560 click --repeat 2 --delay 15 1; sleep 2
shot 14-after-double-ok
xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | uniq | tr '\n' '|'; echo
echo "gamma gb2312: $(ls $prog/gamma/gb2312 | tr '\n' ' ')  res: $(ls $prog/gamma/res | tr '\n' ' ')"
