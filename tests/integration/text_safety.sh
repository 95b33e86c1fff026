#!/usr/bin/env bash
# Typed text survives what a user does quickly or unusually: a file whose name
# is near the system's limit is saved and autosaved; spaces typed right before
# switching away are kept and written as spaces; a file rewritten by another
# program right after an autosave, while typing goes on, loses no keystroke;
# SIGTERM keeps the last words as a draft. Files are compared byte for byte.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "SKIP: no session bus"; exit 77; }
notes=$home/notes
mkdir -p "$notes"

# 80 Chinese characters and ".md": 243 bytes.
long=$(python3 -c 'print("长" * 80 + ".md")')
a=$notes/$long
b=$notes/b.md
printf 'start' > "$a"
printf 'other' > "$b"
start_kestro "$a"

wait_bytes() {  # file, expected bytes, what
  for _ in $(seq 1 80); do [ "$(cat "$1" 2>/dev/null)" = "$2" ] && return 0; sleep 0.1; done
  fail "$3: $(basename "$1") holds '$(cat "$1" 2>/dev/null)', expected '$2'"
}
# Hands a file to the running window, as a second `kestro FILE` does, and
# waits until the window shows it.
show_file() {
  timeout 30 "$kestro" "$1" > /dev/null 2>&1
  local name; name=$(basename "$1")
  for _ in $(seq 1 50); do xdotool getwindowname "$win" | grep -qF "${name:0:20}" && return 0; sleep 0.1; done
  fail "the window did not show $name: $(xdotool getwindowname "$win")"
}

# 1. The long name saves and autosaves.
click_text_end
xdotool type --delay 30 ' typed'
wait_bytes "$a" "start typed" "autosave of the long name"
ls -a "$notes" | grep -q '\.tmp$' && fail "temporary file left beside the document"
xdotool key --clearmodifiers ctrl+s
sleep 0.5
wait_bytes "$a" "start typed" "save of the long name"
shot 1-long-name

# 2. A space typed right before switching away is kept, and written as a space.
printf '' > "$a"
sleep 1.5  # the clean document follows the emptied file
for i in 0 1 2; do
  show_file "$a"
  click_text_end
  xdotool type --delay 30 "edit$i "
  show_file "$b"
done
show_file "$a"
click_text_end
xdotool type --delay 30 'END'
wait_bytes "$a" "edit0 edit1 edit2 END" "spaces before a switch"
grep -q '&#x20;' "$a" && fail "a space was written as an entity"
shot 2-spaces

# 3. Another program rewrites the file right after an autosave while the user
# goes on typing. Whether the page took the other version before the
# keystrokes or kept them and asked ("忽略" keeps them), every keystroke ends
# up in the file.
for i in 1 2 3; do
  printf 'base' > "$b"
  show_file "$b"
  sleep 1.5
  click_text_end
  xdotool type --delay 30 " w$i"
  wait_bytes "$b" "base w$i" "autosave $i"
  sed -i 's/base/BASE/' "$b" &
  formatter=$!
  xdotool type --delay 5 " more$i"
  wait "$formatter"
  sleep 1
  if [ "$(windows)" -gt 1 ]; then
    xdotool key Escape   # 忽略: the user's text wins
    sleep 0.5
  fi
  click_text_end
  xdotool type --delay 30 " END$i"
  for _ in $(seq 1 60); do grep -q "END$i" "$b" && break; sleep 0.1; done
  grep -q " more$i END$i" "$b" || fail "keystrokes lost after an outside rewrite ($i): $(cat "$b")"
done
shot 3-formatter

# 4. SIGTERM right after typing: the last words are kept.
printf '' > "$b"; sleep 1.5
xdotool key --clearmodifiers ctrl+n
sleep 0.5
click_text_end
xdotool type --delay 20 'last words before logout'
kill -TERM "$pid"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
status=0
wait "$pid" || status=$?
pid=
[ $status -eq 0 ] || fail "exit status $status after SIGTERM"
grep -rq 'last words before logout' "$XDG_DATA_HOME/Kestro/native/Drafts" || fail "the last words were not kept"
echo "PASS"
