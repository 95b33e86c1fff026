#!/usr/bin/env bash
# Find and replace across the workspace as a person does it: Shift+Ctrl+F,
# type a word, the matches of a UTF-8 file and of a GB 18030 file are listed
# (typed keys, not an input method: xdotool's Chinese typing drops characters);
# choosing one opens its file; a replace with one change unticked rewrites the files byte for byte as expected, each in its own encoding.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
ws=$home/ws
mkdir -p "$ws/sub"
printf '# 水果\n\n我喜欢苹果 fruit，apple 也好。\n\n另一个 fruit。\n' > "$ws/a.md"
printf '苹果 fruit 在这里\r\n' | iconv -f utf-8 -t gb18030 > "$ws/sub/legacy.txt"
printf 'no frui-t\n' > "$ws/c.md"
start_kestro "$ws"
xdotool key --clearmodifiers ctrl+shift+f
sleep 0.5
xdotool type --delay 80 'fruit'
sleep 1.5
shot 1-results

# Down into the results, to the second match of a.md, Enter: a.md opens.
xdotool key Down
sleep 0.2
xdotool key Down Down Return
for _ in $(seq 1 40); do xdotool getwindowname "$win" | grep -q '^a.md' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '^a.md' || fail "the match's file did not open: $(xdotool getwindowname "$win")"
sleep 0.5
shot 2-chosen

# Replace: back in the panel, the replacement field is five stops after the query.
xdotool key --clearmodifiers ctrl+shift+f
sleep 0.3
xdotool key Tab Tab Tab Tab Tab
xdotool type --delay 50 'pear'
xdotool key Return
wait_for 10 sh -c "xdotool search --onlyvisible --name '全部替换' >/dev/null" || fail "no replace preview"
pw=$(xdotool search --onlyvisible --name '全部替换' | head -1)
sleep 0.5
shot 3-preview
# Untick the change on line 5 (the third row of the preview), then replace.
xdotool mousemove --window "$pw" 47 114 click 1
sleep 0.3
shot 4-unticked
eval "$(xdotool getwindowgeometry --shell "$pw" | sed 's/^/P/')"
xdotool mousemove --window "$pw" $((PWIDTH - 40)) $((PHEIGHT - 28)) click 1
for _ in $(seq 1 50); do grep -q pear "$ws/a.md" 2>/dev/null && break; sleep 0.1; done
sleep 0.5
shot 5-replaced
# a.md was open: its text changed in the editor and autosave wrote it.
for _ in $(seq 1 50); do [ "$(cat "$ws/a.md")" = "$(printf '# 水果\n\n我喜欢苹果 pear，apple 也好。\n\n另一个 fruit。')" ] && break; sleep 0.1; done
[ "$(cat "$ws/a.md")" = "$(printf '# 水果\n\n我喜欢苹果 pear，apple 也好。\n\n另一个 fruit。')" ] || fail "a.md: $(cat "$ws/a.md")"
printf '苹果 pear 在这里\r\n' | iconv -f utf-8 -t gb18030 | cmp - "$ws/sub/legacy.txt" || fail "legacy.txt not rewritten in GB 18030"
[ "$(cat "$ws/c.md")" = "no frui-t" ] || fail "c.md changed"
kill -TERM "$pid"; wait "$pid" || true; pid=
echo PASS
