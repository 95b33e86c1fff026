#!/usr/bin/env bash
# The program killed (-9) while the user types, again and again: the document's
# file is always whole, the version history opens afterwards, and after a
# restart the typed text is in the history as the command line reads it.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
tool=$2
source "$(dirname "$0")/harness.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "SKIP: no session bus"; exit 77; }
notes=$home/notes
mkdir -p "$notes"
a=$notes/a.md
printf 'start\n' > "$a"

for round in 1 2 3; do
  start_kestro "$a"
  click_text_end
  xdotool type --delay 30 "round$round "
  # Autosave has written this round's words: the file holds them.
  for _ in $(seq 1 300); do grep -q "round$round" "$a" && break; sleep 0.1; done
  grep -q "round$round" "$a" || fail "round $round was not autosaved: $(cat "$a")"
  # Killed in the middle of more typing (and of the next autosave).
  xdotool type --delay 15 "more$round more$round more$round " &
  typist=$!
  sleep 0.$((RANDOM % 9 + 1))
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  wait "$typist" 2>/dev/null || true
  shot "kill-$round"
  # Whole: the start and every earlier round, never a torn or empty file.
  head -c 6 "$a" | grep -q '^start' || fail "torn file after kill $round: $(cat "$a")"
  for r in $(seq 1 "$round"); do grep -q "round$r" "$a" || fail "round $r lost after kill $round: $(cat "$a")"; done
  ls -a "$notes" | grep -q '\.tmp$' && rm -f "$notes"/.*.tmp  # a write cut short leaves its temporary file only
  "$tool" history list "$a" > "$home/list.txt" 2>&1 || fail "history unreadable after kill $round: $(cat "$home/list.txt")"
done

# A last start: the text as opened, with every round typed, is a version.
start_kestro "$a"
sleep 1
kill -TERM "$pid"
wait "$pid" 2>/dev/null || true
pid=
"$tool" history list "$a" > "$home/list.txt" || fail "no history: $(cat "$home/list.txt")"
newest=$(awk -F'\t' 'NR==2 {print $1}' "$home/list.txt")
[ -n "$newest" ] || fail "empty history list"
"$tool" history show "$a" "$newest" > "$home/newest.txt"
for r in 1 2 3; do grep -q "round$r" "$home/newest.txt" || fail "round $r not in the newest version: $(cat "$home/newest.txt")"; done
grep -q "打开时" "$home/list.txt" || fail "no version kept at open: $(cat "$home/list.txt")"
echo "PASS"
