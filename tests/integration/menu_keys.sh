#!/usr/bin/env bash
# Keys reach where the user means them, in the assembled program: in the
# editor page Ctrl+B makes bold once and Ctrl+Z undoes; in the terminal Ctrl+C
# interrupts a command, Ctrl+W erases a word (and the window stays open) and
# Ctrl+D ends the shell. Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
export SHELL=/bin/bash KESTRO_SHELL=/bin/bash
mkdir -p "$home/notes"
doc=$home/notes/a.md
printf 'hello\n' > "$doc"

start_kestro "$doc"
shot 1-menus

# Editor: Ctrl+B once turns bold on, once more turns it off.
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 4)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 ' '
# The menu's key reaches the page as a bridge message, which does not queue
# behind key events the page has not handled yet: pause around it.
xdotool key --clearmodifiers ctrl+b
sleep 0.5
xdotool type --delay 40 'BOLD'
sleep 0.5
xdotool key --clearmodifiers ctrl+b
sleep 0.5
xdotool type --delay 40 ' plain'
wait_for 15 grep -q 'plain' "$doc" || fail "autosave did not write: $(cat "$doc")"
grep -q 'hello \*\*BOLD\*\* plain' "$doc" || fail "Ctrl+B did not make bold once: $(cat "$doc")"
shot 2-bold

# Ctrl+Z undoes the last typing through the page's history.
sleep 1.5
xdotool type --delay 40 ' zzz'
wait_for 15 grep -q 'zzz' "$doc" || fail "typing not saved: $(cat "$doc")"
xdotool key --clearmodifiers ctrl+z
wait_for 15 sh -c "! grep -q zzz '$doc'" || fail "Ctrl+Z did not undo: $(cat "$doc")"
grep -q '\*\*BOLD\*\*' "$doc" || fail "undo went too far: $(cat "$doc")"

# Terminal: Ctrl+` opens it; the shell gets its keys.
xdotool key --clearmodifiers ctrl+grave
# The terminal's page loads on this first showing; wait for its shell.
wait_for 30 sh -c "pgrep -P $pid | xargs -r ps -o comm= -p | grep -Eqx 'bash|zsh|sh|dash|fish'" ||
  fail "no shell started under the terminal"
sleep 2
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT - 60)) click 1
sleep 0.5
shot 3-terminal
xdotool type --delay 30 'sleep 100'
xdotool key Return
sleep 1
xdotool key --clearmodifiers ctrl+c
sleep 0.5
xdotool type --delay 30 "echo interrupted > $home/m1"
xdotool key Return
wait_for 10 test -s "$home/m1" || fail "Ctrl+C did not interrupt sleep (or keys never reached the shell)"
xdotool type --delay 30 'echo kept junkword'
xdotool key --clearmodifiers ctrl+w
xdotool type --delay 30 "> $home/m2"
xdotool key Return
wait_for 10 test -s "$home/m2" || fail "the command after Ctrl+W did not run"
[ "$(cat "$home/m2")" = kept ] || fail "Ctrl+W did not erase the word: $(cat "$home/m2")"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 || fail "Ctrl+W closed the window"
grep -q 'hello' "$doc" || fail "the document changed"
shot 4-shell
# Ctrl+D ends the shell, not the program.
xdotool key --clearmodifiers ctrl+d
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Ctrl+D ended the program"
xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 || fail "Ctrl+D closed the window"
echo PASS
