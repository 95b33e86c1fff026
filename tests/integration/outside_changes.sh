#!/usr/bin/env bash
# Other programs change the open file under the running program: sed -i, git
# checkout, an editor that renames a new file over the old one. A clean
# document follows without a question; with unsaved edits the question comes
# and both answers do what they say; a file thrown away leaves the text in the
# page, and saving brings it back. What the page shows is read back by typing a
# marker at its end and letting autosave write it.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
command -v git >/dev/null || { echo "SKIP: git missing"; exit 77; }
source "$(dirname "$0")/harness.sh"
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t
notes=$home/notes
mkdir -p "$notes"
doc=$notes/a.md
printf '# Notes\n\ncommitted line\n' > "$doc"
git -C "$notes" init -q
git -C "$notes" add a.md
git -C "$notes" commit -qm one
printf '# Notes\n\nfirst line\n' > "$doc"
start_kestro "$doc"

# Waits for a question window on top of the main one (seconds, default 6).
wait_question() {
  for _ in $(seq 1 $(( ${2:-6} * 10 ))); do [ "$(windows)" -gt 1 ] && return 0; sleep 0.1; done
  fail "no question appeared ($1)"
}
no_question() {
  sleep 1
  [ "$(windows)" -eq 1 ] || fail "an unexpected question appeared ($1)"
}
wait_gone() {
  for _ in $(seq 1 40); do [ "$(windows)" -eq 1 ] && return 0; sleep 0.1; done
  fail "the question stayed ($1)"
}
# Types at the end of the page's text.
type_at_end() {
  click_text_end
  xdotool type --delay 30 "$1"
}
# The file on disk comes to contain every given text.
wait_disk() {
  local what=$1; shift
  for _ in $(seq 1 60); do
    local ok=1
    for t in "$@"; do grep -q -- "$t" "$doc" 2>/dev/null || ok=0; done
    [ $ok = 1 ] && return 0
    sleep 0.1
  done
  fail "$what: disk holds $(cat "$doc" 2>/dev/null)"
}
# The page shows text: a marker typed at its end reaches the disk beside it.
page_shows() {
  local text=$1 marker=$2
  type_at_end " $marker"
  wait_disk "page shows '$text'" "$text" "$marker"
}

# 1. Clean: sed -i writes a new file over the old one.
sleep 0.5
sed -i 's/first line/sed line/' "$doc"
no_question "sed -i on a clean file"
page_shows "sed line" "mark1"

# 2. Clean: git checkout puts the committed text back.
sleep 0.5
git -C "$notes" checkout -q -- a.md
no_question "git checkout on a clean file"
page_shows "committed line" "mark2"
grep -q 'sed line' "$doc" && fail "old text came back after git checkout"

# 3. Clean: an editor writing a backup and renaming the new file into place.
sleep 0.5
python3 - "$doc" <<'EOF'
import os, shutil, sys
path = sys.argv[1]
shutil.copy2(path, path + "~")
text = open(path, encoding="utf-8").read().replace("committed line", "renamed line")
with open(path + ".new", "w", encoding="utf-8") as f:
    f.write(text)
os.replace(path + ".new", path)
EOF
no_question "rename over a clean file"
page_shows "renamed line" "mark3"
shot 1-followed

# 4. Unsaved edits, then another program writes: the question; 忽略 keeps the user's text.
sleep 0.5
type_at_end " mine4"
sed -i 's/renamed line/other line/' "$doc"
wait_question "outside write over unsaved edits"
shot 2-question
sleep 3   # longer than the autosave delay: nothing is written while the question is open
grep -q 'other line' "$doc" || fail "written while the question was open: $(cat "$doc")"
xdotool key Escape   # 忽略
wait_gone "忽略"
wait_disk "忽略 keeps the user's text" "renamed line" "mine4"

# 5. The same, answered 重新加载: the other program's text replaces the user's.
sleep 0.5
type_at_end " lost5"
sed -i 's/renamed line/reloaded line/' "$doc"
wait_question "second outside write"
xdotool key Return   # 重新加载
wait_gone "重新加载"
page_shows "reloaded line" "mark5"
grep -q 'lost5' "$doc" && fail "the discarded text was written"

# 6. The file goes away: told once, the text stays, saving brings the file back quietly.
sleep 0.5
type_at_end " kept6"
mkdir -p "$XDG_DATA_HOME/Trash/files"
mv "$doc" "$XDG_DATA_HOME/Trash/files/a.md"
wait_question "file moved to the trash"
shot 3-deleted
xdotool key Return
wait_gone "deleted alert"
xdotool key --clearmodifiers ctrl+s
wait_disk "save after the deletion" "reloaded line" "kept6"
no_question "our own save re-creating the file"

# 7. Save As to another name works after a deletion as well.
sleep 0.5
rm -f "$doc"
wait_question "file deleted again"
xdotool key Return
wait_gone "second deleted alert"
xdotool key --clearmodifiers ctrl+shift+s
wait_question "save panel" 30
sleep 2
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 'b.md'
xdotool key Return
for _ in $(seq 1 40); do [ -f "$notes/b.md" ] && break; sleep 0.1; done
[ -f "$notes/b.md" ] || fail "Save As did not write b.md"
grep -q 'kept6' "$notes/b.md" || fail "Save As lost the text: $(cat "$notes/b.md")"

kill -TERM "$pid"; wait "$pid" || true; pid=
echo "PASS"
