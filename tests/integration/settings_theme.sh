#!/usr/bin/env bash
# The settings window in the real program: Ctrl+, opens "Kestro 设置", a click
# on the dark preset card makes the main window dark (its background and the
# editor page's theme), Escape closes the settings window, and the choice is
# stored. Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
command -v import >/dev/null || { echo "SKIP: imagemagick missing"; exit 77; }
# No update server is contacted from a test.
export KESTRO_UPDATE_FEED_URL=
mkdir -p "$home/notes" "$XDG_CONFIG_HOME/kestro"
doc=$home/notes/a.md
printf '# 标题\n\nhello\n' > "$doc"
# Start light, whatever the desktop prefers.
printf '{"kestro.settings": {"theme": "light"}}\n' > "$XDG_CONFIG_HOME/kestro/defaults.json"

# The colour of one screen pixel, as "r,g,b" (0-255).
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 |
    sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1,\2,\3/' | awk -F, '{printf "%d,%d,%d\n", $1, $2, $3}'
}
# Mean brightness of a pixel, 0-255.
brightness() { pixel "$1" "$2" | awk -F, '{print int(($1 + $2 + $3) / 3)}'; }

start_kestro "$doc"
main_x=$X main_y=$Y main_w=$WIDTH main_h=$HEIGHT
# A point in the page's empty lower part and one in the sidebar's.
page_x=$((main_x + main_w * 3 / 4)) page_y=$((main_y + main_h - 80))
side_x=$((main_x + 60)) side_y=$((main_y + main_h - 60))
shot 1-light
[ "$(brightness $page_x $page_y)" -gt 200 ] || fail "light page is $(pixel $page_x $page_y)"
grep -q '更新检查已关闭' "$home/out.txt" || fail "update checks were not off"

xdotool key --clearmodifiers ctrl+comma
settings=
for _ in $(seq 1 40); do
  settings=$(xdotool search --onlyvisible --name '^Kestro 设置$' 2>/dev/null | head -1 || true)
  [ -n "$settings" ] && break
  sleep 0.25
done
[ -n "$settings" ] || fail "the settings window did not open"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$settings")"
shot 2-settings
# The "深色" card: the third in the first row of preset cards (the cards sit
# at the top of a 420-wide window, 108 × 72 each, 10 apart).
xdotool mousemove $((X + 313)) $((Y + 153)) click 1
for _ in $(seq 1 40); do
  [ "$(brightness $page_x $page_y)" -lt 60 ] && break
  sleep 0.1
done
sleep 0.5
shot 3-dark
[ "$(brightness $page_x $page_y)" -lt 60 ] || fail "page did not turn dark: $(pixel $page_x $page_y)"
[ "$(brightness $side_x $side_y)" -lt 90 ] || fail "sidebar did not turn dark: $(pixel $side_x $side_y)"
grep -q '"theme": *"dark"' "$XDG_CONFIG_HOME/kestro/defaults.json" || fail "choice not stored: $(cat "$XDG_CONFIG_HOME/kestro/defaults.json")"

# Escape closes the settings window; the main window stays dark.
xdotool windowactivate --sync "$settings" 2>/dev/null || true
xdotool key --clearmodifiers Escape
for _ in $(seq 1 20); do
  xdotool search --onlyvisible --name '^Kestro 设置$' >/dev/null 2>&1 || break
  sleep 0.25
done
xdotool search --onlyvisible --name '^Kestro 设置$' >/dev/null 2>&1 && fail "Escape did not close the settings window"
[ "$(brightness $page_x $page_y)" -lt 60 ] || fail "dark page lost after closing the settings"

# Opened again, it is the same window showing the stored choice.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+comma
for _ in $(seq 1 40); do
  again=$(xdotool search --onlyvisible --name '^Kestro 设置$' 2>/dev/null | head -1 || true)
  [ -n "$again" ] && break
  sleep 0.25
done
[ "${again:-}" = "$settings" ] || fail "a second settings window ($again, first $settings)"
shot 4-reopened
kill -TERM "$pid"; wait "$pid" || true; pid=
echo "PASS"
