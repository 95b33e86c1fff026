#!/usr/bin/env bash
# Kills a writer with SIGKILL at random moments of a save, over and over, and
# checks what a cut-off save leaves in the folder:
#   bench/crash/kill_during_save.sh [build/kestro-tool] [KILLS] [MIB] [save|zip]
#   save: `kestro-tool save`, a document written through FileEngine::write
#   zip:  `kestro-tool zip`, an export written through writeFileAtomically
# Each round replaces the target's text with the other of two texts of MIB MiB
# and kills the writer somewhere between its start and 1.2 × the time an
# uninterrupted save takes. A round passes when the target is, byte for byte,
# either the old or the new version and the killed writer left no file behind.
# After the last round one uninterrupted save runs, and the folder must then
# hold the target alone. Set KESTRO_CRASH_DIR to test another file system.
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$here/build/kestro-tool}
kills=${2:-400}
mib=${3:-30}
writer=${4:-save}
case $writer in save) name=doc.md ;; zip) name=out.zip ;; *) echo "writer: save or zip" >&2; exit 2 ;; esac
[ -x "$tool" ] || { echo "no kestro-tool at $tool" >&2; exit 2; }

work=$(mktemp -d "${KESTRO_CRASH_DIR:-${TMPDIR:-/tmp}}/kestro-crash.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
dir=$work/folder
mkdir -p "$src" "$dir"
target=$dir/$name

# Two texts of the same size that differ everywhere.
base64 -w 76 /dev/urandom | head -c $((mib * 1024 * 1024)) > "$src/a"
base64 -w 76 /dev/urandom | head -c $((mib * 1024 * 1024)) > "$src/b"

write() {  # write a|b: one save of that text into the target, in the background
    case $writer in
    save) "$tool" save "$target" < "$src/$1" & ;;
    zip) "$tool" zip "$target" "text.md=$src/$1" & ;;
    esac
}
sum() { sha256sum "$1" | cut -d' ' -f1; }

declare -A version
for v in b a; do
    write $v
    wait $! || { echo "an uninterrupted $writer failed" >&2; exit 1; }
    version[$(sum "$target")]=$v
done
[ ${#version[@]} -eq 2 ] || { echo "the two versions are the same" >&2; exit 1; }

# The time an uninterrupted save takes, in microseconds.
start=$(date +%s%N)
write b
wait $!
write a
wait $!
span=$(( ($(date +%s%N) - start) / 2000 ))
window=$(( span * 12 / 10 ))

passed=0 failed=0 torn=0 littered=0 finished=0
for ((round = 1; round <= kills; round++)); do
    current=${version[$(sum "$target")]:-}
    next=b; [ "$current" = b ] && next=a
    delay=$(( (RANDOM * 32768 + RANDOM) % (window + 1) ))
    write $next
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ $? -eq 0 ] && finished=$((finished + 1))
    ok=1
    now=${version[$(sum "$target")]:-}
    if [ -z "$now" ]; then
        torn=$((torn + 1)); ok=0
        echo "round $round: the target is neither version ($(stat -c %s "$target") bytes)"
    fi
    # Every temporary name carries the writer's pid.
    left=$(find "$dir" -mindepth 1 -maxdepth 1 -name "*-$pid-*" | wc -l)
    if [ "$left" -gt 0 ]; then littered=$((littered + 1)); ok=0; fi
    if [ $ok -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

litter=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name "$name" | wc -l)
litterBytes=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name "$name" -printf '%s\n' | awk '{s += $1} END {print s + 0}')
write a
wait $!
after=$(find "$dir" -mindepth 1 -maxdepth 1 ! -name "$name" | wc -l)

echo "writer: $writer, ${mib} MiB, uninterrupted save $((span / 1000)) ms, kills spread over $((window / 1000)) ms"
echo "file system: $(stat -f -c %T "$dir")"
echo "rounds where the writer finished before the kill: $finished"
echo "torn targets: $torn; kills that left a temporary file: $littered"
echo "left in the folder after the last kill: $litter files, $litterBytes bytes; after one more save: $after files"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ "$after" -eq 0 ]
