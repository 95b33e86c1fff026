#!/usr/bin/env bash
# What a screen reader meets, read through AT-SPI from the running program:
# in the main window, its menus, quick open, the command palette, the terminal
# and the settings window no button, switch, menu item or list row is without
# a name; the editor's document shows its heading as a heading and its list as
# a list. Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
source "$(dirname "$0")/own_a11y_session.sh" "$@"
kestro=$1
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
  { echo "SKIP: AT-SPI's Python bindings (python3-gi, gir1.2-atspi-2.0) missing"; exit 77; }
source "$here/harness.sh"
export SHELL=/bin/bash KESTRO_SHELL=/bin/bash
# Some sessions switch the toolkit's accessibility off; this test needs it.
unset NO_AT_BRIDGE GTK_A11Y
mkdir -p "$home/notes"
doc=$home/notes/读书.md
printf '# 读书笔记\n\n第一段正文。\n\n- 第一\n- 第二\n' > "$doc"

walk() { /usr/bin/python3 "$here/atspi_walk.py" "$pid" "$@"; }
# Fails with the unnamed controls when there are any; where names the place.
controls_named() {
  local out
  out=$(walk controls) || fail "unnamed controls in $1:
$out"
}

start_kestro "$doc"
sleep 1
controls_named "the main window"

# The editor's document, as a screen reader reads it. WebKit's tree lives in
# its web process; the toolkit hangs it under the web view through an AT-SPI
# socket, which GTK has from 4.14 on. Before that no client can reach it (the
# web view is a leaf), and the check says so instead of failing.
gtk_minor=$(pkg-config --modversion gtk4 2>/dev/null | cut -d. -f2)
[ -n "$gtk_minor" ] || gtk_minor=0
document=
for _ in $(seq 1 20); do
  document=$(walk document)
  grep -qx 'heading: 读书笔记' <<<"$document" && grep -q '^list item: 第二' <<<"$document" && break
  [ "$gtk_minor" -lt 14 ] && ! grep -qx 'document web' <<<"$document" && break
  sleep 0.5
done
if [ "$gtk_minor" -lt 14 ] && ! grep -qx 'document web' <<<"$document"; then
  echo "NOTE: GTK 4.$gtk_minor cannot attach WebKit's accessibility tree (AT-SPI sockets came in GTK 4.14); the document's roles were not read"
else
  grep -qx 'heading: 读书笔记' <<<"$document" || fail "the document's heading is not a heading: $document"
  grep -qx 'list' <<<"$document" || fail "the document's list is not a list: $document"
  grep -q '^list item: 第一' <<<"$document" || fail "the list's items are not list items: $document"
fi

# The menu bar, opened with F10.
xdotool key F10
sleep 0.8
shot 1-menu
controls_named "the open menu"
xdotool key Escape
sleep 0.3
xdotool key Escape

# Quick open and the command palette.
xdotool key --clearmodifiers ctrl+p
sleep 1
controls_named "quick open"
xdotool key Escape
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+p
sleep 1
shot 2-palette
controls_named "the command palette"
xdotool key Escape
sleep 0.5

# The terminal: its page's tab and icon buttons.
xdotool key --clearmodifiers ctrl+grave
wait_for 30 sh -c "pgrep -P $pid | xargs -r ps -o comm= -p | grep -Eqx 'bash|zsh|sh|dash|fish'" ||
  fail "no shell started under the terminal"
sleep 2
controls_named "the terminal"
xdotool key --clearmodifiers ctrl+grave

# The settings window: the seven theme cards, the switches, the sliders.
xdotool key --clearmodifiers ctrl+comma
wait_for 10 sh -c "xdotool search --onlyvisible --name 'Kestro 设置' >/dev/null" || fail "no settings window"
sleep 1
shot 3-settings
controls_named "the settings window"
cards=$(walk cards)
[ "$(grep -c '^push button: 主题：' <<<"$cards")" -eq 7 ] || fail "the seven theme cards are not named: $cards"
echo PASS
