#!/usr/bin/env bash
# The program on a real Wayland compositor with the GDK Wayland backend and no
# X server anywhere (sway's headless backend, Xwayland off): start with a file,
# type ASCII and CJK, autosave compared byte for byte, copy to and paste from
# the system clipboard, paste an image (it lands in assets/), hand a file to
# the running instance, quit, and a restart restores the session.
# Screenshots (grim) go to $KESTRO_SHOTS when it is set.
#
# Not covered here, because a headless compositor cannot drive them:
# - dropping files onto the editor: a Wayland drag starts from a pointer
#   button press (wl_data_device.start_drag needs its serial), and headless
#   sway has no pointer device; Debian has no tool that plugs in a virtual
#   pointer and drags.
# - an input method through the compositor (text-input-v3 to sway, sway to the
#   input method over input-method-v2): IBus does not speak input-method-v2
#   (its Wayland front end is input-method-v1, which sway lacks). fcitx5
#   speaks it, but Debian 12's sway 1.7 cannot carry it: it never enters a
#   text input made after the window took the keyboard (GTK makes its own
#   then), so keys reach the editor uncomposed, and the next change of focus
#   (opening the settings window) crashes sway while fcitx5 is bound; without
#   an input method bound the same steps run. IBus is
#   tested here the way it reaches GTK programs on such desktops: GTK's IBus
#   module talking to ibus-daemon over D-Bus (skipped when IBus is missing).
#
# sway refuses to run as root: as root it runs as a throwaway system user.
# Exit 77 (skipped) when a tool is missing or that user cannot be had.
set -euo pipefail
kestro=$1
for tool in sway swaymsg wtype wl-copy wl-paste grim python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "SKIP: no session bus"; exit 77; }

base=$(mktemp -d)
chmod 755 "$base"
sway_pid= kbd_pid= ibus_pid= pid=
cleanup() {
  for p in $pid $ibus_pid $kbd_pid $sway_pid; do kill -9 "$p" 2>/dev/null || true; done
  # The pinyin engine may still be writing its user data as it goes.
  rm -rf "$base" 2>/dev/null || { sleep 1; rm -rf "$base" || true; }
}
trap cleanup EXIT

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=kestro-wayland
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" 2>/dev/null ||
      { echo "SKIP: sway will not run as root and no user '$user' could be made"; exit 77; }
  fi
  run_as=(setpriv --reuid "$user" --regid "$user" --clear-groups --)
fi

# The compositor, in a runtime folder of its own.
sway_rt=$base/sway-rt
mkdir -m 0700 "$sway_rt"
[ ${#run_as[@]} -eq 0 ] || chown "$user:" "$sway_rt"
cat > "$base/sway.conf" <<'EOF'
xwayland disable
output HEADLESS-1 resolution 1280x800
default_border none
EOF
env -i PATH="$PATH" XDG_RUNTIME_DIR="$sway_rt" HOME="$sway_rt" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman "${run_as[@]}" sway -c "$base/sway.conf" > "$base/sway.txt" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do [ -S "$sway_rt/wayland-1" ] && ls "$sway_rt"/sway-ipc.*.sock >/dev/null 2>&1 && break; sleep 0.1; done
[ -S "$sway_rt/wayland-1" ] || { cat "$base/sway.txt"; echo "FAIL: sway did not start"; exit 1; }
export SWAYSOCK
SWAYSOCK=$(ls "$sway_rt"/sway-ipc.*.sock)

# The program and the tools get a runtime folder of their own holding the
# compositor's socket: WebKit's sandbox only lets its processes reach the
# display through $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.
home=$base/home
mkdir -p -m 0700 "$base/rt" "$home/docs"
ln "$sway_rt/wayland-1" "$base/rt/wayland-1"
unset DISPLAY
export XDG_RUNTIME_DIR=$base/rt WAYLAND_DISPLAY=wayland-1 GDK_BACKEND=wayland
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
export ADW_DISABLE_PORTAL=1 GTK_USE_PORTAL=0

# Each wtype plugs in a virtual keyboard for its keys and unplugs it after. As
# the seat's only keyboard, the seat would gain and lose its keyboard at every
# call, and keys sent before a client has bound the new keyboard go nowhere. A
# keyboard that stays plugged in, as on any real desktop, keeps the seat's.
wtype -s 600000 &
kbd_pid=$!

shots=${KESTRO_SHOTS:-}
out=$home/out.txt
shot() { [ -z "$shots" ] || grim "$shots/wayland-$1.png" || true; }
fail() { echo "FAIL: $*"; shot failure; cat "$out"; exit 1; }
wait_for() {  # seconds, command...
  local n=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
key() { wtype "$@"; sleep 0.15; }
# The titles of the program's windows, one a line, from the compositor's tree.
titles() {
  swaymsg -r -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "io.github.kestro.Kestro": print(n.get("name") or "")
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))'
}
title_is() { titles | grep -qx -- "$1"; }
shells() { swaymsg -r -t get_tree | grep -o '"shell": "[a-z_]*"' | sort -u; }
start_kestro() {
  : > "$out"
  "$kestro" "$@" >> "$out" 2>&1 &
  pid=$!
  wait_for 40 grep -q '\[editor\] 导航完成' "$out" || fail "the page never loaded"
  wait_for 10 test -n "$(titles)" || fail "no window in the compositor's tree"
}

doc=$home/docs/笔记.md
printf '# 标题\n\n正文\n' > "$doc"
start_kestro "$doc"
wait_for 10 title_is '笔记.md' || fail "title: $(titles)"
[ "$(shells)" = '"shell": "xdg_shell"' ] || fail "not a native Wayland window: $(shells)"
grep -q '超时' "$out" && fail "a request timed out at start"

# The keyboard is in the editor from the start: no click first.
key -M ctrl -k End -m ctrl
key -k Return
wtype 'Hello Wayland 你好，世界'
wait_for 10 grep -q '你好，世界' "$doc" || fail "autosave did not write: $(cat "$doc")"
printf '# 标题\n\n正文\n\nHello Wayland 你好，世界\n' | cmp - "$doc" || fail "file on disk: $(od -c "$doc" | head)"
shot 1-typed

# Copy: the line goes to the system clipboard.
key -M shift -k Home -m shift
key -M ctrl -k c -m ctrl
wait_for 5 sh -c 'wl-paste --no-newline 2>/dev/null | grep -qx "Hello Wayland 你好，世界"' ||
  fail "clipboard holds: $(wl-paste 2>&1 | head -3)"
# Paste: text another program copied.
key -k End
key -k Return
wl-copy -- '粘贴的文字 pasted'
key -M ctrl -k v -m ctrl
wait_for 10 grep -q '粘贴的文字 pasted' "$doc" || fail "pasted text missing: $(cat "$doc")"

# An image another program copied lands in assets/ beside the document.
python3 - "$base/red.png" <<'EOF'
import struct, sys, zlib
w, h = 6, 4
raw = b''.join(b'\0' + b'\xcc\x22\x22' * w for _ in range(h))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
      chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
EOF
key -k Return
wl-copy --type image/png < "$base/red.png"
key -M ctrl -k v -m ctrl
wait_for 10 sh -c 'ls "$0"/assets/*.png >/dev/null 2>&1' "$home/docs" || fail "no image in assets/: $(ls -R "$home/docs"; cat "$doc")"
wait_for 10 grep -q '](assets/' "$doc" || fail "no image reference: $(cat "$doc")"
image=$(ls "$home/docs"/assets/*.png | head -1)
python3 - "$image" <<'EOF' || fail "stored image is not the pasted picture"
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', data[:8]
assert struct.unpack('>II', data[16:24]) == (6, 4), data[16:24]
EOF
shot 2-pasted

# A second start hands its file to this window and ends.
other=$home/docs/other.md
printf 'second file\n' > "$other"
timeout 30 "$kestro" "$other" > "$home/second.txt" 2>&1 || fail "second start: $(cat "$home/second.txt")"
wait_for 10 title_is 'other.md' || fail "the first window did not show the handed file: $(titles)"
[ "$(titles | wc -l)" -eq 1 ] || fail "windows: $(titles)"
grep -q "收到打开请求 $other" "$out" || fail "no open request for $other"
shot 3-handed-over

# Quit with the keyboard: everything is saved, so no question is asked.
key -M ctrl -k q -m ctrl
wait_for 10 sh -c '! kill -0 "$0" 2>/dev/null' "$pid" || fail "still running after Ctrl+Q"
status=0; wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "exit status $status after Ctrl+Q"
grep -q 'pasted' "$doc" || fail "lost on quit: $(cat "$doc")"

# The next start brings both files back, the last one shown; it types through
# IBus with its pinyin engine where they are installed.
ime=
if command -v ibus-daemon >/dev/null && [ -f /usr/share/ibus/component/libpinyin.xml ] &&
   ls /usr/lib/*/gtk-4.0/4.0.0/immodules/libim-ibus.so >/dev/null 2>&1; then
  ibus-daemon --xim=false --panel=disable --replace > "$home/ibus.txt" 2>&1 &
  ibus_pid=$!
  wait_for 10 sh -c 'ibus list-engine >/dev/null 2>&1' && ibus engine libpinyin >/dev/null 2>&1 || true
  if [ "$(ibus engine 2>/dev/null)" = libpinyin ]; then ime=ibus; else echo "no IBus pinyin engine: $(cat "$home/ibus.txt")"; fi
fi
if [ -n "$ime" ]; then GTK_IM_MODULE=ibus start_kestro; else echo "SKIP (part): IBus with libpinyin missing"; start_kestro; fi
wait_for 10 title_is 'other.md' || fail "restored title: $(titles)"
python3 - "$XDG_DATA_HOME/Kestro/native/session.json" "$doc" "$other" <<'EOF' || fail "session: $(cat "$XDG_DATA_HOME/Kestro/native/session.json")"
import json, sys
s = json.load(open(sys.argv[1]))
assert sys.argv[2] in s["openFiles"] and sys.argv[3] in s["openFiles"], s
EOF
shot 4-restored
if [ -n "$ime" ]; then
  # Composed text stays out of the file until it is committed; the committed
  # candidate lands once, and keys the engine passes over (Ctrl+End, Return)
  # still reach the editor.
  key -M ctrl -k End -m ctrl
  key -k Return
  wtype nihao
  sleep 3  # longer than the autosave delay: an autosave now would write mid-composition
  grep -Eq 'ni|你' "$other" && fail "written mid-composition: $(cat "$other")"
  shot 5-composing
  key -k space
  wait_for 10 grep -q '你好' "$other" || fail "committed text missing: $(cat "$other")"
  # Here the key that commits (space, a digit) also arrives as text ("你好 "),
  # so the line is checked up to the candidate. It comes from the IBus module
  # and wtype's virtual keyboard, not from the program: a bare GtkTextView on
  # the same compositor, module and engine gets the space alone and loses the
  # candidate, while under X11 both commit exactly the candidate (see
  # ime_pinyin.sh, which checks the whole text).
  head -c 19 "$other" | cmp - <(printf 'second file\n\n你好') || fail "after the commit: $(od -c "$other" | head)"
  [ "$(grep -o '你好' "$other" | wc -l)" -eq 1 ] || fail "committed twice: $(cat "$other")"
fi
kill -TERM "$pid"
wait "$pid" || fail "exit status $? after SIGTERM"
pid=
echo PASS
