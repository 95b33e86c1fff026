#!/usr/bin/env bash
# Quick open and the command palette in the assembled program: Ctrl+P finds a
# workspace file by the pinyin initials of its Chinese name and Enter opens it;
# Shift+Ctrl+P finds a command by its Chinese title and Enter runs it (here
# typewriter mode, which no menu has, saved in the settings). Screenshots go
# to $KESTRO_SHOTS when it is set.
set -euo pipefail
source "$(dirname "$0")/own_a11y_session.sh" "$@"
kestro=$1
source "$(dirname "$0")/harness.sh"
ws=$home/ws
mkdir -p "$ws/项目/资料" "$ws/build"
printf '# 开始\n' > "$ws/start.md"
printf '# 读书\n\n第一章\n' > "$ws/项目/读书笔记.md"
printf 'x\n' > "$ws/项目/资料/读者来信.md"
printf 'build/\n' > "$ws/.gitignore"
printf 'ignored\n' > "$ws/build/读书笔记副本.md"

start_kestro "$ws/start.md" "$ws"
xdotool getwindowname "$win" | grep -q 'start.md' || fail "title is $(xdotool getwindowname "$win")"
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 3)) click 1
sleep 0.3

# Ctrl+P, the initials of 读书笔记, Enter.
xdotool key --clearmodifiers ctrl+p
sleep 0.8
xdotool type --delay 80 'dsbj'
sleep 0.8
shot 1-quick-open
# The field and the list carry their names for screen readers (when AT-SPI's
# Python bindings are installed).
if /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null; then
  names=$(/usr/bin/python3 - <<'PY'
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        role, name = node.get_role_name(), node.get_name()
    except Exception:
        return
    if role in ('text', 'list', 'list item') and name:
        print(role + ': ' + name)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    walk(desktop.get_child_at_index(i))
PY
)
  grep -qx 'text: 快速打开' <<<"$names" || fail "no field named 快速打开: $names"
  grep -qx 'list: 快速打开结果' <<<"$names" || fail "no list named 快速打开结果: $names"
  grep -qx 'list item: 读书笔记.md — 项目' <<<"$names" || fail "no row for 读书笔记.md: $names"
fi
xdotool key Return
for _ in $(seq 1 50); do xdotool getwindowname "$win" | grep -q '读书笔记.md' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '读书笔记.md' || fail "Ctrl+P did not open the file: $(xdotool getwindowname "$win")"
sleep 0.5
shot 2-opened

# Escape closes it without opening anything.
xdotool key --clearmodifiers ctrl+p
sleep 0.8
xdotool type --delay 80 'start'
sleep 0.3
xdotool key Escape
sleep 0.8
xdotool getwindowname "$win" | grep -q '读书笔记.md' || fail "Escape opened something: $(xdotool getwindowname "$win")"

# The palette over quick open, then Escape: the keys go back to the page, not to a hidden field.
xdotool key --clearmodifiers ctrl+p
sleep 0.5
xdotool key --clearmodifiers ctrl+shift+p
sleep 0.5
xdotool key Escape
sleep 0.5
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 60 ' zz'
wait_for 15 grep -q 'zz' "$ws/项目/读书笔记.md" || fail "typing after Escape did not reach the page: $(cat "$ws/项目/读书笔记.md")"

# Shift+Ctrl+P: a command by its Chinese title.
settings=$XDG_CONFIG_HOME/kestro
xdotool key --clearmodifiers ctrl+shift+p
sleep 0.8
xdotool type --delay 120 '打字机'
sleep 0.8
shot 3-palette
xdotool key Return
wait_for 10 sh -c "grep -rqs '\"typewriter\": *true' '$settings'" || fail "the palette did not run typewriter mode: $(cat "$settings"/* 2>/dev/null)"

# Down moves to the second row: "读" finds the open 读书笔记.md first, then 读者来信.md.
xdotool key --clearmodifiers ctrl+p
sleep 0.8
xdotool type --delay 120 '读'
sleep 0.5
xdotool key Down
sleep 0.3
shot 4-second-row
xdotool key Return
for _ in $(seq 1 50); do xdotool getwindowname "$win" | grep -q '读者来信.md' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '读者来信.md' || fail "Down, Enter did not open the second row: $(xdotool getwindowname "$win")"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
grep -q '第一章' "$ws/项目/读书笔记.md" || fail "the opened file changed"
echo PASS
