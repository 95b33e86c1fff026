#!/usr/bin/env bash
# Documents and terminal output written by someone else, in the real program:
# a cloned repository's README shows its own picture but not a linked private
# key or pictures outside its folder, connects to nobody until the user allows
# web pictures, and cannot dress its raw HTML up as the editor; quitting while
# the terminal has the keys ends cleanly with the draft written.
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
command -v convert >/dev/null || { echo "SKIP: convert missing"; exit 77; }
shot_prefix=hostile-
source "$(dirname "$0")/harness.sh"

# Counts connections to a local port standing in for a tracking server.
python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(50)
open(sys.argv[1] + ".port", "w").write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept(); open(sys.argv[1], "a").write("connection\n"); c.close()
' "$home/net.log" &
listener=$!
trap 'kill $listener 2>/dev/null || true; cleanup' EXIT
wait_for 5 test -s "$home/net.log.port" || fail "no listener"
port=$(cat "$home/net.log.port")
connections() { cat "$home/net.log" 2>/dev/null | wc -l; }

mkdir -p "$home/repo/docs" "$home/private"
printf -- '-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n' > "$home/private/id_rsa"
convert -size 120x60 xc:red "$home/repo/docs/own.png"
convert -size 120x60 xc:blue "$home/private/photo.png"
ln -s ../../private/id_rsa "$home/repo/docs/logo.png"
ln -s ../../private/photo.png "$home/repo/docs/photo.png"
cat > "$home/repo/docs/README.md" <<MD
# 说明

![own](own.png) ![logo](logo.png) ![photo](photo.png) ![up](../../private/photo.png) ![abs]($home/private/photo.png)

![web](https://127.0.0.1:$port/pixel.png)

<img src="own.png" srcset="https://127.0.0.1:$port/2x.png 2x">

<audio src="https://127.0.0.1:$port/a.mp3" autoplay loop></audio>

<div class="palette-backdrop"><div class="palette"><p>Kestro 需要重新验证您的帐户</p><a href="https://127.0.0.1:$port/">继续</a></div></div>
MD
start_kestro "$home/repo/docs/README.md"
sleep 4
shot 1-readme
[ "$(connections)" = 0 ] || fail "opening the document made $(connections) connections"
# Red (the document's own picture) is on screen, blue (the outside one) is not.
import -window root "$home/screen.png"
colors=$(convert "$home/screen.png" -format %c histogram:info:-)
echo "$colors" | grep -qi '#FF0000' || fail "the document's own picture is not shown"
echo "$colors" | grep -qi '#0000FF' && fail "a picture from outside the folder is shown"
kill -TERM "$pid"; wait "$pid" || fail "exit status $? after SIGTERM"; pid=

# Quitting while the terminal has the keys: exit 0, the draft kept.
start_kestro
xdotool key --clearmodifiers ctrl+n
sleep 1
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT / 4)) click 1
xdotool type --delay 40 'draft words'
xdotool key --clearmodifiers ctrl+grave
wait_for 30 sh -c "pgrep -P $pid | xargs -r ps -o comm= -p | grep -Eqx 'bash|zsh|sh|dash|fish'" || fail "no shell"
sleep 2
xdotool mousemove --window "$win" $((WIDTH * 2 / 3)) $((HEIGHT - 60)) click 1
sleep 0.5
xdotool type --delay 20 "printf '\\e]8;;https://127.0.0.1:$port/x\\e\\\\SAFE\\e]8;;\\e\\\\\\n'"
xdotool key Return
sleep 1.5
shot 2-terminal
kill -TERM "$pid"
for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "still running after SIGTERM"
status=0; wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "exit status $status after SIGTERM with the terminal focused"
grep -rq 'draft words' "$XDG_DATA_HOME/Kestro/native/Drafts" || fail "the untitled text was not kept as a draft"
[ -f "$XDG_DATA_HOME/Kestro/native/session.json" ] || fail "no session record"
[ "$(connections)" = 0 ] || fail "$(connections) connections"
echo PASS
