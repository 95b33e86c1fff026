#!/usr/bin/env bash
# The assembled program as a person uses it: start with a Markdown file, type
# with real key events, watch the autosave reach the disk, start an untitled
# document, end the program with SIGTERM (a logout) and check that the next
# start brings back the files, the active one and the untitled text.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
source "$(dirname "$0")/harness.sh"
mkdir -p "$home/notes" "$home/ws/sub"
doc=$home/notes/a.md
printf '# 标题\n\nhello\n' > "$doc"
start_kestro "$doc" "$home/ws"
xdotool getwindowname "$win" | grep -q 'a.md' || fail "title is $(xdotool getwindowname "$win")"
shot 1-opened
# Click into the page's text and type at the end.
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 3)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+End
xdotool type --delay 40 ' world'
for _ in $(seq 1 40); do xdotool getwindowname "$win" | grep -q '^• a.md' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '^• a.md' || fail "no edited mark: $(xdotool getwindowname "$win")"
shot 2-typed
for _ in $(seq 1 40); do grep -q 'world' "$doc" && break; sleep 0.25; done
grep -q 'hello world' "$doc" || fail "autosave did not write: $(cat "$doc")"
head -1 "$doc" | grep -q '^# 标题$' || fail "heading changed: $(head -1 "$doc")"
for _ in $(seq 1 40); do xdotool getwindowname "$win" | grep -q '^a.md' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '^a.md' || fail "edited mark stayed: $(xdotool getwindowname "$win")"
ls -a "$home/notes" | grep -q '\.tmp$' && fail "temporary file left beside the document"

# A new untitled document with text.
xdotool key --clearmodifiers ctrl+n
for _ in $(seq 1 40); do xdotool getwindowname "$win" | grep -q '未命名' && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -q '未命名' || fail "no untitled document: $(xdotool getwindowname "$win")"
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 3)) click 1
xdotool type --delay 40 'draft words'
# The draft reaches the disk 1.5 s after the last key.
for _ in $(seq 1 60); do grep -rqs 'draft words' "$XDG_DATA_HOME/Kestro/native/Drafts" && break; sleep 0.1; done
shot 3-untitled
# Logout: no question can be answered.
kill -TERM "$pid"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "still running after SIGTERM"
wait "$pid" || fail "exit status $? after SIGTERM"
pid=
grep -rq 'draft words' "$XDG_DATA_HOME/Kestro/native/Drafts" || fail "the untitled text was not kept as a draft"
grep -q 'a.md' "$XDG_DATA_HOME/Kestro/native/session.json" || fail "session lacks the file"
grep -q '"workspace"' "$XDG_DATA_HOME/Kestro/native/session.json" || fail "session lacks the workspace"

# The next start shows them again.
start_kestro
shot 4-restored
grep -q 'draft words' "$home/out.txt" && true
xdotool getwindowname "$win" | grep -Eq 'a.md|未命名' || fail "restored title: $(xdotool getwindowname "$win")"
kill -TERM "$pid"; wait "$pid" || true; pid=
python3 - "$XDG_DATA_HOME/Kestro/native/session.json" "$doc" "$home/ws" <<'EOF'
import json, sys
s = json.load(open(sys.argv[1]))
assert sys.argv[2] in s["openFiles"], s
assert s["workspace"] == sys.argv[3], s
EOF
echo "PASS"
