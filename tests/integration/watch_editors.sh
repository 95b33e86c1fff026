#!/usr/bin/env bash
# Edits a watched file the way other programs do (sed -i, vim, git, delete
# and re-create) and changes the workspace around it, while `kestro-tool
# watch` runs on the real clock: each change must be reported exactly once,
# the program's own saves never.
set -uo pipefail
tool=$1
for needed in vim git; do
  command -v "$needed" > /dev/null || { echo "SKIP: $needed is not installed"; exit 77; }
done
work=$(mktemp -d)
fifo="$work/in"
log="$work/out"
ws="$work/ws"
file="$ws/note.md"
mkdir -p "$ws"
printf 'alpha\nbeta\n' > "$file"
mkfifo "$fifo"
"$tool" watch "$file" "$ws" < "$fifo" > "$log" 2>&1 &
pid=$!
exec 3> "$fifo"
fail=0
cleanup() { exec 3>&-; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

count() { grep -c -- "$1" "$log"; }
# Waits (at most 10 s) until the log holds $2 lines matching $1, then lets a
# quiet second pass and checks that no further such line came.
expect() {
  local pattern=$1 want=$2 what=$3
  for _ in $(seq 100); do [ "$(count "$pattern")" -ge "$want" ] && break; sleep 0.1; done
  sleep 1
  local got; got=$(count "$pattern")
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: expected $want lines matching '$pattern', got $got"; cat "$log"; fail=1
  fi
}

expect '^workspace-changed' 1 "initial scan"
m=0; d=0; w=1

sed -i 's/alpha/ALPHA/' "$file";                               m=$((m+1)); expect '^modified' $m "sed -i"
vim -Nu NONE -i NONE -es -c 'normal Gogamma' -c 'wq' "$file";  m=$((m+1)); expect '^modified' $m "vim"
vim -Nu NONE -i NONE -es -c 'set backupcopy=no writebackup' -c 'normal Godelta' -c 'wq' "$file"
m=$((m+1)); expect '^modified' $m "vim renaming a backup"
printf 'in place\n' >> "$file";                                 m=$((m+1)); expect '^modified' $m "append"

git -C "$ws" init -q && git -C "$ws" add note.md && git -C "$ws" -c user.name=t -c user.email=t@t commit -qm one
expect '^workspace-changed' $w "git metadata is hidden"
printf 'uncommitted\n' >> "$file";                              m=$((m+1)); expect '^modified' $m "edit before checkout"
git -C "$ws" checkout -q -- note.md;                            m=$((m+1)); expect '^modified' $m "git checkout"

echo "save own text" >&3;  expect '^saved ok' 1 "own save"; expect '^modified' $m "own save is silent"
echo "save own again" >&3; expect '^saved ok' 2 "own save"; expect '^modified' $m "second own save is silent"
expect '^workspace-changed' $w "own saves keep the tree"

# Each disappearance and return also changes the tree once.
rm "$file";                        d=$((d+1)); w=$((w+1)); expect '^deleted' $d "rm"
printf 'back\n' > "$file";         m=$((m+1)); w=$((w+1)); expect '^modified' $m "re-created"
rm "$file";                        d=$((d+1)); w=$((w+1)); expect '^deleted' $d "rm again"
printf 'back again\n' > "$file";   m=$((m+1)); w=$((w+1)); expect '^modified' $m "re-created again"
echo trash >&3; expect '^trashed ok' 1 "own trash"; expect '^deleted' $d "own trash is silent"
w=$((w+1))
printf 'restored\n' > "$file";     m=$((m+1)); w=$((w+1)); expect '^modified' $m "restored after own trash"
expect '^workspace-changed' $w "each disappearance and return"

mkdir "$ws/dir";                   w=$((w+1)); expect '^workspace-changed' $w "mkdir"
touch "$ws/dir/a.md";              w=$((w+1)); expect '^workspace-changed' $w "file in new folder"
mv "$ws/dir" "$ws/renamed";        w=$((w+1)); expect '^workspace-changed' $w "rename folder"
touch "$ws/renamed/b.md";          w=$((w+1)); expect '^workspace-changed' $w "file in renamed folder"
for i in $(seq 200); do echo "$i" > "$ws/renamed/a.md"; done; expect '^workspace-changed' $w "content burst"
rm -r "$ws/renamed";               w=$((w+1)); expect '^workspace-changed' $w "delete folder"
expect '^modified' $m "workspace changes leave the file alone"
expect '^deleted' $d "no stray deletions"

[ $fail -eq 0 ] && echo PASS
exit $fail
