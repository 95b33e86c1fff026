#!/usr/bin/env bash
# The keyboard goes where the user is, with no click: a file opened from the
# command line, one opened with quick open and a new one take the typing at
# once; Ctrl+` gives the shell the keys and hides it again back to the text;
# F6 moves between sidebar and editor. Screenshots go to $KESTRO_SHOTS when set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
export SHELL=/bin/bash KESTRO_SHELL=/bin/bash
ws=$home/ws
mkdir -p "$ws"
printf '# 开始\n' > "$ws/a.md"
printf '第二个文件\n' > "$ws/b.md"

start_kestro "$ws/a.md" "$ws"
# Not a click anywhere: the window was only raised.
xdotool type --delay 60 'typed'
wait_for 15 grep -q 'typed' "$ws/a.md" || fail "typing after the start did not reach the document: $(cat "$ws/a.md")"
shot 1-typed-at-start

# Quick open, Enter, and straight on typing in the file it opened.
xdotool key --clearmodifiers ctrl+p
sleep 0.8
xdotool type --delay 80 'b.md'
sleep 0.8
xdotool key Return
wait_for 5 sh -c "xdotool getwindowname $win | grep -q b.md" || fail "quick open did not open b.md"
sleep 0.5
xdotool type --delay 60 'quick'
wait_for 15 grep -q 'quick' "$ws/b.md" || fail "typing after quick open did not reach b.md: $(cat "$ws/b.md")"
grep -q 'quick' "$ws/a.md" && fail "typing after quick open went to a.md"

# Ctrl+`: the shell has the keys; the document does not get them.
before=$(cat "$ws/b.md")
xdotool key --clearmodifiers ctrl+grave
wait_for 30 sh -c "pgrep -P $pid | xargs -r ps -o comm= -p | grep -Eqx 'bash|zsh|sh|dash|fish'" ||
  fail "no shell started under the terminal"
sleep 2
xdotool type --delay 40 "echo hi > $home/FILE"
xdotool key Return
wait_for 10 test -s "$home/FILE" || fail "the command typed after Ctrl+\` did not reach the shell"
shot 2-terminal-has-keys
sleep 3  # an autosave of stray keys would have happened by now
[ "$(cat "$ws/b.md")" = "$before" ] || fail "typing for the shell changed the document: $(cat "$ws/b.md")"

# Ctrl+` again hides it: the keys go back to the text.
xdotool key --clearmodifiers ctrl+grave
sleep 0.8
xdotool type --delay 60 'back'
wait_for 15 grep -q 'back' "$ws/b.md" || fail "typing after hiding the terminal did not reach b.md: $(cat "$ws/b.md")"

# F6 to the sidebar (letters there do not reach the document), F6 back.
xdotool key F6
sleep 0.5
shot 3-sidebar-focused
xdotool type --delay 60 'qq'
xdotool key F6
sleep 0.5
xdotool type --delay 60 'six'
wait_for 15 grep -q 'six' "$ws/b.md" || fail "typing after F6, F6 did not reach b.md: $(cat "$ws/b.md")"
grep -q 'qq' "$ws/b.md" && fail "keys typed with the sidebar focused reached the document"
# Shift+F6 goes the other way round: editor → sidebar → editor.
xdotool key shift+F6
sleep 0.3
xdotool key shift+F6
sleep 0.5
xdotool type --delay 60 'round'
wait_for 15 grep -q 'round' "$ws/b.md" || fail "typing after Shift+F6 twice did not reach b.md: $(cat "$ws/b.md")"

# A new document takes the keys too; saved as a draft, it holds them.
xdotool key --clearmodifiers ctrl+n
sleep 1
xdotool type --delay 60 'newdoc'
drafts=$XDG_DATA_HOME
wait_for 15 sh -c "grep -rqs newdoc '$drafts'" || fail "typing in a new document did not reach it"
grep -q 'newdoc' "$ws/b.md" && fail "typing after Ctrl+N went to b.md"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo PASS
