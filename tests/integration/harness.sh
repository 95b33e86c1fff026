# Sourced by the scripts that drive the real program under a display: a private
# home, the program started with its window found, screenshots, failures.
#   source "$(dirname "$0")/harness.sh"; needs kestro=... set before.

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "SKIP: no display"; exit 77
fi
command -v xdotool >/dev/null || { echo "SKIP: xdotool missing"; exit 77; }

home=$(mktemp -d)
pid=
# The engine's helper processes outlive a killed program for a moment and may
# still write into the home: a folder that will not go at once is tried again,
# and cleaning up never decides a test.
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home" 2>/dev/null || true; }
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
shots=${KESTRO_SHOTS:-}
shot_prefix=${shot_prefix:-}
shot() { [ -n "$shots" ] && command -v import >/dev/null && import -window root "$shots/$shot_prefix$1.png" || true; }
fail() { echo "FAIL: $*"; shot failure; cat "$home/out.txt"; exit 1; }
wait_for() {  # seconds, command...
  local n=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The program's windows on screen (the main one, and any question or panel).
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }

# Starts the program with the given arguments and waits until its page has
# loaded; sets pid, win, WIDTH and HEIGHT.
start_kestro() {
  "$kestro" "$@" > "$home/out.txt" 2>&1 &
  pid=$!
  wait_for 30 grep -q '\[editor\] 导航完成' "$home/out.txt" || true
  sleep 2
  win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$win" ] || fail "no window"
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

# Puts the caret at the end of the page's text: a click into it, then Ctrl+End.
click_text_end() {
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 3)) click 1
  sleep 0.2
  xdotool key --clearmodifiers ctrl+End
}
