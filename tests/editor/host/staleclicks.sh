#!/usr/bin/env bash
# Two qelda processes on one program folder under a real X server (Xvfb + openbox + xdotool):
# window B deletes a chapter (and later a picture) of book alpha while window A still lists the
# old numbers; A then selects what it lists as chapter 2, stores an edit of a chapter B deleted
# while A's edit window was open, and deletes what it lists as picture 2. Each of A's commands
# must write nothing, say why, and show the list read again; closing the edit window with its
# typed text asks first.
# Screenshots go to $OUT (default /tmp/book-staleclicks); the script prints the book's files
# after each step ("unchanged" when A wrote nothing).
# Needs xvfb, openbox, xdotool, imagemagick, sqlite3, python3.
# Usage: tests/editor/host/staleclicks.sh [build folder]
set -uo pipefail
build=$(realpath "${1:-build}")
out=${OUT:-/tmp/book-staleclicks}
source "$(dirname "${BASH_SOURCE[0]}")/../../support/programfolder.sh"
export DISPLAY=:${DISPLAY_NUMBER:-91} QT_QPA_PLATFORM=xcb
book_project alpha
python3 - "$prog/alpha" <<'EOF'
import struct, sys, zlib
book = sys.argv[1]
for i, t in enumerate("一二三", 1):
    body, label = "正文" + t, "第%s章 字数:3" % t
    open(f"{book}/gb2312/{i}.txt", "wb").write(body.encode("gbk") + b"\r\n")
    open(f"{book}/gb2312/title{i}.txt", "wb").write(label.encode("gbk"))
    open(f"{book}/res/{i}.txt", "wb").write(b"\xef\xbb\xbf" + body.encode())
    open(f"{book}/res/title{i}.txt", "wb").write(b"\xef\xbb\xbf" + label.encode())
def png(rgb):
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    raw = b"".join(b"\x00" + bytes(rgb) * 8 for _ in range(8))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
for n, (rgb, note) in enumerate([((255, 0, 0), "红"), ((0, 255, 0), "绿"), ((0, 0, 255), "蓝")], 1):
    open(f"{book}/res/{n}.png", "wb").write(png(rgb))
    open(f"{book}/res/pic{n}.txt", "wb").write(b"\xef\xbb\xbf" + ("第三章 字数:3*" + note).encode())
EOF
sqlite3 "$prog/book.db" "CREATE TABLE IF NOT EXISTS book(book TEXT NOT NULL); INSERT INTO book VALUES('alpha');"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/xdesktop.sh"

files() { (cd "$prog/alpha" && md5sum gb2312/* res/*); }
check() { if [ "$(files)" = "$saved" ]; then echo "$1: unchanged"; else echo "$1: CHANGED"; files; fi; }
# The visible window of process $1 whose title is $2.
win() { xdotool search --all --sync --onlyvisible --pid "$1" --name "$2" | head -1; }
# Opens book alpha's chapter window in a new qelda, whose process id is then in $pid.
openBook() {
  "$build/bin/qelda" >/dev/null 2>&1 & pid=$!
  pids+=("$pid")
  local main; main=$(win "$pid" '^Qelda')
  xdotool windowactivate --sync "$main"; sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 20)) $((Y - 11)) click 1; sleep 0.5   # 文件
  xdotool mousemove $((X + 45)) $((Y + 33)) click 1; sleep 1     # 编辑
  win "$pid" '^打开$' >/dev/null; sleep 0.3
  xdotool mousemove 360 291 click 1; sleep 0.3      # alpha
  xdotool mousemove 565 541 click 1; sleep 1        # 打开
}
yes() { local q; q=$(win "$1" '^询问$'); sleep 0.3; xdotool windowactivate --sync "$q"; xdotool key Alt+y; sleep 0.8; }

openBook; a=$pid; chA=$(win "$a" '^第2步$'); xdotool windowmove --sync "$chA" 320 230
openBook; b=$pid; chB=$(win "$b" '^第2步$'); xdotool windowmove --sync "$chB" 0 0
echo "A $a, B $b"
# B deletes 第一章.
xdotool windowactivate --sync "$chB"; sleep 0.3
xdotool mousemove 50 141 click 1; sleep 0.4; xdotool mousemove 222 451 click 1; sleep 0.8; yes "$b"
shot 1-b-deleted-first
saved=$(files)
# A selects what it lists as chapter 2: its preview would show 正文三.
xdotool windowactivate --sync "$chA"; sleep 0.3
xdotool mousemove 370 387 click 1; sleep 0.8
shot 2-a-preview-refused
check "A's preview"
xdotool key Return; sleep 0.5
# A opens the edit window of its chapter 1 (第二章), types; B deletes 第二章 meanwhile.
xdotool mousemove 370 371 click 1; sleep 0.5; xdotool mousemove 456 681 click 1; sleep 1
edit=$(win "$a" '^修改$')
xdotool mousemove 500 400 click 1; xdotool key ctrl+a; xdotool type --delay 20 "changed in A"; sleep 0.3
xdotool windowactivate --sync "$chB"; sleep 0.3
xdotool mousemove 50 141 click 1; sleep 0.4; xdotool mousemove 222 451 click 1; sleep 0.8; yes "$b"
saved=$(files)
xdotool windowactivate --sync "$edit"; sleep 0.3
xdotool mousemove 607 552 click 1; sleep 0.8
shot 3-a-edit-refused
check "A's edit"
xdotool key Return; sleep 0.5
xdotool mousemove 693 552 click 1; sleep 0.8       # 取消 asks: the text was typed
shot 4-a-close-asks
yes "$a"
shot 4-a-list-read-again
# Pictures: both open 制造电子书 → 删除插图; B deletes 1.png, A deletes what it lists as 2.png.
xdotool mousemove 886 738 click 1; sleep 1.2
win "$a" '^制作电子书$' >/dev/null; sleep 0.3
xdotool mousemove 403 456 click 1; sleep 1.2
picA=$(win "$a" '^删除插图$'); xdotool windowmove --sync "$picA" 300 300
xdotool windowactivate --sync "$chB"; sleep 0.3
xdotool mousemove 566 508 click 1; sleep 1.2
buildB=$(win "$b" '^制作电子书$'); xdotool windowmove --sync "$buildB" 0 0; xdotool windowactivate --sync "$buildB"; sleep 0.5
xdotool mousemove 148 281 click 1; sleep 1.2
picB=$(win "$b" '^删除插图$'); xdotool windowmove --sync "$picB" 0 0; sleep 0.5
xdotool mousemove 40 115 click 1; sleep 0.4; xdotool mousemove 404 365 click 1; sleep 0.8; yes "$b"
saved=$(files)
xdotool windowactivate --sync "$picA"; sleep 0.5
xdotool mousemove 335 431 click 1; sleep 0.4; xdotool mousemove 704 665 click 1; sleep 0.8; yes "$a"
shot 5-a-picture-delete-refused
check "A's picture delete"
xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | uniq | tr '\n' '|'; echo
