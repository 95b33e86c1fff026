#!/usr/bin/env bash
# "跟随系统" follows the desktop while the program runs: the desktop's
# light/dark preference (GNOME's color-scheme setting, read by the GTK portal
# backend and handed out by xdg-desktop-portal) is flipped under the running
# program, and the editor page, sidebar, status bar and terminal repaint at
# once, without a restart. The program itself cannot read that setting (its
# GSettings are in memory only): the change reaches it through the portal or
# not at all. Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1

need() { command -v "$1" >/dev/null || [ -x "$1" ] || { echo "SKIP: $1 missing"; exit 77; }; }
if [ -z "${KESTRO_PORTAL_CONF:-}" ]; then
  need dbus-run-session
  need gsettings
  need import
  need /usr/libexec/xdg-desktop-portal
  need /usr/libexec/xdg-desktop-portal-gtk
  [ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 77; }
  # A session bus of our own: services it starts (the portal and its GTK
  # backend) inherit this environment, a GNOME desktop whose settings live in
  # a key file we write with gsettings.
  conf=$(mktemp -d)
  trap 'rm -rf "$conf"' EXIT
  status=0
  env -u ADW_DISABLE_PORTAL -u DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile \
    XDG_CONFIG_HOME="$conf" KESTRO_PORTAL_CONF="$conf" dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

desktop() { XDG_CONFIG_HOME=$KESTRO_PORTAL_CONF GSETTINGS_BACKEND=keyfile gsettings set org.gnome.desktop.interface color-scheme "$1"; }
desktop prefer-light
source "$(dirname "$0")/harness.sh"
export KESTRO_UPDATE_FEED_URL= SHELL=/bin/bash KESTRO_SHELL=/bin/bash
# The program hears the desktop only through the portal.
export GSETTINGS_BACKEND=memory
mkdir -p "$home/notes"
doc=$home/notes/a.md
printf '# 标题\n\nhello\n' > "$doc"

# The colour of one screen pixel, as "r,g,b" (0-255).
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 |
    sed -E 's/.*\(([0-9.]+),([0-9.]+),([0-9.]+).*/\1,\2,\3/' | awk -F, '{printf "%d,%d,%d\n", $1, $2, $3}'
}
brightness() { pixel "$1" "$2" | awk -F, '{print int(($1 + $2 + $3) / 3)}'; }
is_dark() { [ "$(brightness "$1" "$2")" -lt 80 ]; }
is_light() { [ "$(brightness "$1" "$2")" -gt 190 ]; }
# Waits until every named point is dark (or light), then reports each colour.
expect_all() {  # dark|light label x y ...
  local want=$1; shift
  local points=("$@") ok
  for _ in $(seq 1 50); do
    ok=1
    for ((i = 0; i < ${#points[@]}; i += 3)); do
      "is_$want" "${points[i+1]}" "${points[i+2]}" || { ok=; break; }
    done
    [ -n "$ok" ] && break
    sleep 0.1
  done
  for ((i = 0; i < ${#points[@]}; i += 3)); do
    echo "  $want ${points[i]}: $(pixel "${points[i+1]}" "${points[i+2]}")"
    "is_$want" "${points[i+1]}" "${points[i+2]}" || fail "${points[i]} is not $want: $(pixel "${points[i+1]}" "${points[i+2]}")"
  done
}

start_kestro "$doc"
first_pid=$pid
grep -q '\[appearance\]' "$home/out.txt" && fail "the portal was not used: $(grep '\[appearance\]' "$home/out.txt")"
# An empty part of the page, the foot of the sidebar, and the status bar's
# left end (left of its counters).
page=(page $((X + WIDTH * 3 / 4)) $((Y + HEIGHT / 2)))
side=(sidebar $((X + 60)) $((Y + HEIGHT - 60)))
bar=(status-bar $((X + 260)) $((Y + HEIGHT - 6)))
shot 1-light
echo "light desktop:"
expect_all light "${page[@]}" "${side[@]}" "${bar[@]}"

desktop prefer-dark
expect_all dark "${page[@]}" "${side[@]}" "${bar[@]}"
shot 2-dark
echo "flipped to dark (same process: $([ "$pid" = "$first_pid" ] && echo yes))"

# The terminal, shown now, starts dark and follows the next flip too.
xdotool key --clearmodifiers ctrl+grave
term=(terminal $((X + WIDTH * 3 / 4)) $((Y + HEIGHT - 30)))
upper=(page $((X + WIDTH * 3 / 4)) $((Y + HEIGHT / 4)))
sleep 2
expect_all dark "${term[@]}" "${upper[@]}"
shot 3-terminal-dark
desktop prefer-light
expect_all light "${term[@]}" "${upper[@]}" "${side[@]}"
shot 4-terminal-light
echo "flipped back to light"
[ "$pid" = "$first_pid" ] && kill -0 "$pid" || fail "the program did not keep running"
kill -TERM "$pid"; wait "$pid" || true; pid=
echo "PASS"
