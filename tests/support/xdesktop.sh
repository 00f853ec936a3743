# Sourced by the scripts that drive windows under a real X server. Starts Xvfb on $DISPLAY with
# openbox on it, and ends them, with every process id the script adds to `pids`, when the script
# exits. Gives `shot NAME` (the screen saved as $out/NAME.png) and `window TITLE` (the first
# visible window whose title matches, waiting for it). Set DISPLAY and out before sourcing.
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp & pids+=($!)
sleep 1
openbox & pids+=($!)
sleep 1
shot() { import -window root "$out/$1.png"; }
window() { xdotool search --sync --onlyvisible --name "$1" | head -1; }
