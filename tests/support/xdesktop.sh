# Sourced by the scripts that drive windows under a real X server. Starts Xvfb on $DISPLAY with
# openbox on it, and ends them, with every process id the script adds to `pids`, when the script
# exits. Gives `shot NAME` (the screen saved as $out/NAME.png) and `window TITLE` (the first
# visible window whose title matches, waiting for it) and `drag_from WINDOW DX DY [TX TY]` (a
# press at DX,DY inside WINDOW, moved in steps onto the screen's point TX,TY, by default 90,55,
# and released). Set DISPLAY and out before sourcing.
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp & pids+=($!)
sleep 1
openbox & pids+=($!)
sleep 1
shot() { import -window root "$out/$1.png"; }
window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
drag_from() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local x=$((X + $2)) y=$((Y + $3)) tx=${4:-90} ty=${5:-55}
  xdotool mousemove "$x" "$y" mousedown 1
  for i in $(seq 1 20); do
    xdotool mousemove $((x + (tx - x) * i / 20)) $((y + (ty - y) * i / 20)); sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}
