#!/usr/bin/env bash
# Text typed through real input methods in the running program under X11, the
# way a user types. With IBus and its pinyin engine (GTK's IBus module):
# pinyin composed, then committed with space, a digit or Return, in the rich
# view's paragraph, heading, list item, table cell and code block, below front
# matter, in source mode, in the find bar (a query composed there) and in the
# terminal; Korean syllables with IBus's Hangul engine and Japanese with
# Anthy when they are installed.
# Then fcitx5 with its pinyin engine (GTK's fcitx module) when installed; its
# candidate window must sit in the window and move with the caret. (IBus runs
# here without its panel, so it draws no candidates to look at.)
# After each commit the file on disk (autosave) must hold exactly the
# candidate, once, and nothing may be written mid-composition.
# When IBus dies mid-composition the text it showed is kept, once.
# Exit 77 (skipped) when IBus, its pinyin engine or GTK 4's IBus module is
# missing. Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
command -v ibus-daemon >/dev/null && [ -f /usr/share/ibus/component/libpinyin.xml ] &&
  ls /usr/lib/*/gtk-4.0/4.0.0/immodules/libim-ibus.so >/dev/null 2>&1 ||
  { echo "SKIP: IBus, its pinyin engine or GTK 4's IBus module missing"; exit 77; }
# IBus lives on a session bus of its own, so no other test's program meets it.
source "$(dirname "$0")/own_a11y_session.sh"
source "$(dirname "$0")/harness.sh"
ibus_pid=
trap 'kill -9 $ibus_pid 2>/dev/null || true; cleanup' EXIT

# Engines written in Python run with the system's interpreter. Their settings
# live in a key file of this test's own (the session's settings service would
# write another home's), so that Anthy can be set to start in kana.
GSETTINGS_BACKEND=keyfile PATH=/usr/bin:$PATH ibus-daemon --xim=false --panel=disable --replace > "$home/ibus.txt" 2>&1 &
ibus_pid=$!
wait_for 15 sh -c 'ibus list-engine 2>/dev/null | grep -q libpinyin' || fail "IBus did not start: $(cat "$home/ibus.txt")"
# Letters for the program's commands go through a plain keyboard layout; the
# pinyin engine is switched on only around what is composed.
use_engine() {
  ibus engine "$1" >/dev/null 2>&1 || true
  wait_for 5 sh -c '[ "$(ibus engine 2>/dev/null)" = "$0" ]' "$1" || fail "IBus engine $1 not taken: $(ibus engine 2>&1)"
  sleep 0.2
}
latin() { use_engine xkb:us::eng; }
pinyin() { use_engine libpinyin; }
latin

doc=$home/ime.md
cat > "$doc" <<'MD'
---
title: 前言
---

正文 PA

# 标题 HE

- 列表 LI

| 甲 | 乙 |
| - | - |
| 单元 TC | 格 |

```js
let code = 1; // CB
```
MD
GTK_IM_MODULE=ibus start_kestro "$doc"
click_text_end

# Puts the caret at the end of the line that holds MARK, found with the
# page's find bar.
after() {
  latin
  xdotool key --clearmodifiers ctrl+f; sleep 0.3
  xdotool type --delay 30 "$1"; sleep 0.2
  xdotool key Return; sleep 0.2
  xdotool key Escape; sleep 0.3
  xdotool key End; sleep 0.2
  shot "at-${1//[^A-Za-z]/}"
}
# Composes PINYIN, checks that nothing of it is on disk yet, commits with KEY.
compose() {
  local file=$1 pinyin=$2 key=$3
  pinyin
  xdotool type --delay 60 "$pinyin"
  sleep 3  # longer than the autosave delay
  grep -q "$pinyin" "$file" && fail "written mid-composition: $(cat "$file")"
  xdotool key "$key"; sleep 0.3
  shot "committed-$pinyin"
  latin
}
# Waits for the autosave and compares the whole file.
expect() {
  local want=$1
  wait_for 10 sh -c 'printf "%s" "$1" | cmp -s - "$2"' _ "$want" "$doc" ||
    fail "after $2: $(diff <(printf '%s' "$want") "$doc")"
}

after PA; compose "$doc" nihao space
after HE; compose "$doc" zhongwen 1
after LI; compose "$doc" shijie space
after TC; compose "$doc" biaoge space
after CB; compose "$doc" daima 1
# Return commits the letters as typed and does not also start a paragraph.
after PA; compose "$doc" abc Return
shot 1-rich
expect "$(cat <<'MD'
---
title: 前言
---

正文 PA你好abc

# 标题 HE中文

- 列表 LI世界

| 甲 | 乙 |
| - | - |
| 单元 TC表格 | 格 |

```js
let code = 1; // CB代码
```
MD
)
" "committing in the rich view"

# The find bar: a query composed in it finds the heading's word, which is
# selected and typed over.
latin
xdotool key --clearmodifiers ctrl+f; sleep 0.3
compose "$doc" zhongwen 1
xdotool key Return; sleep 0.3
xdotool key Escape; sleep 0.3
xdotool type --delay 30 'ZW'
wait_for 10 grep -q '^# 标题 HEZW$' "$doc" || fail "the composed query did not find the heading: $(cat "$doc")"

# Source mode, in the front matter and at the end of the text.
xdotool key --clearmodifiers ctrl+e; sleep 1
after 'title:'; compose "$doc" nihao space
xdotool key --clearmodifiers ctrl+End
compose "$doc" shijie 1
shot 2-source
expect "$(cat <<'MD'
---
title: 前言你好
---

正文 PA你好abc

# 标题 HEZW

- 列表 LI世界

| 甲 | 乙 |
| - | - |
| 单元 TC表格 | 格 |

```js
let code = 1; // CB代码
```
世界
MD
)" "committing in source mode"

# Korean: syllables are committed as they complete; the space after them is text.
if ibus list-engine 2>/dev/null | grep -q '^  hangul '; then
  use_engine hangul
  xdotool key shift+space; sleep 0.3  # from Latin to Hangul input
  xdotool type --delay 60 gksrmf
  xdotool key space; sleep 0.3
  latin
  wait_for 10 bash -c 'tail -c 7 "$0" | cmp -s - <(printf "한글 ")' "$doc" || fail "Hangul: $(tail -c 40 "$doc" | od -c | head -3)"
else
  echo "SKIP (part): IBus Hangul engine missing"
fi

# Japanese with Anthy: romaji composed into kana, Space converts, Return
# commits the conversion alone.
if ibus list-engine 2>/dev/null | grep -q '^  anthy '; then
  GSETTINGS_BACKEND=keyfile gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0  # kana, not Latin
  use_engine anthy
  xdotool type --delay 80 nihongo
  sleep 3
  grep -q -e nihongo -e にほんご "$doc" && fail "Anthy: written mid-composition: $(tail -c 40 "$doc")"
  xdotool key space; sleep 0.5
  shot 2-anthy
  xdotool key Return; sleep 0.5
  latin
  wait_for 10 bash -c 'tail -c 9 "$0" | cmp -s - <(printf 日本語)' "$doc" || fail "Anthy: $(tail -c 40 "$doc" | od -c | head -3)"
else
  echo "SKIP (part): IBus Anthy engine missing"
fi

# The terminal: the shell gets the committed characters.
xdotool key --clearmodifiers ctrl+grave; sleep 2
latin
xdotool type --delay 30 "printf %s "
compose "$doc" nihao space
xdotool type --delay 30 "> $home/term.txt"
xdotool key Return
wait_for 10 sh -c 'printf 你好 | cmp -s - "$0"' "$home/term.txt" || fail "the terminal's shell got: $(od -c "$home/term.txt" 2>&1 | head -3)"
shot 3-terminal

# The input method dies mid-composition: what it showed stays in the text,
# once; a composition cancelled with Escape before does not.
xdotool key --clearmodifiers ctrl+grave; sleep 1  # the terminal hidden, the keyboard back in the text
before=$(grep -o 你好 "$doc" | wc -l)
pinyin
xdotool type --delay 60 ceshi; sleep 0.5
xdotool key Escape; sleep 0.5
xdotool type --delay 60 nihao; sleep 1
shot 4-before-death
kill -9 $ibus_pid; ibus_pid=
count() { grep -o 你好 "$doc" | wc -l; }
wait_for 10 sh -c '[ "$(grep -o 你好 "$0" | wc -l)" -gt "$1" ]' "$doc" "$before" ||
  fail "the text composed when the input method died was lost: $(tail -c 60 "$doc")"
sleep 3
[ "$(count)" -eq $((before + 1)) ] || fail "kept $(( $(count) - before )) times: $(tail -c 60 "$doc")"
grep -q -e ceshi -e 测试 "$doc" && fail "a cancelled composition was kept: $(tail -c 60 "$doc")"
grep -q '\[input\] 输入法已离开会话总线' "$home/out.txt" || fail "no log line for the input method leaving"
xdotool type --delay 60 ' after'
wait_for 10 grep -q '你好 after$' "$doc" || fail "keys after the input method died: $(tail -c 60 "$doc")"
kill -TERM "$pid"; wait "$pid" || fail "exit status $? after SIGTERM"
pid=

# fcitx5 with its pinyin engine, switched on with its trigger key (Ctrl+Space).
if ! command -v fcitx5 >/dev/null || ! ls /usr/lib/*/gtk-4.0/4.0.0/immodules/libim-fcitx5.so >/dev/null 2>&1 ||
   ! ls /usr/lib/*/fcitx5/libpinyin.so >/dev/null 2>&1; then
  echo "SKIP (part): fcitx5, its pinyin engine or GTK 4's fcitx module missing"; echo PASS; exit 0
fi
mkdir -p "$XDG_CONFIG_HOME/fcitx5"
printf '%s\n' '[Groups/0]' 'Name=Default' 'Default Layout=us' 'DefaultIM=pinyin' '' \
  '[Groups/0/Items/0]' 'Name=keyboard-us' 'Layout=' '' '[Groups/0/Items/1]' 'Name=pinyin' 'Layout=' '' \
  '[GroupOrder]' '0=Default' > "$XDG_CONFIG_HOME/fcitx5/profile"
fcitx5 --disable=kimpanel,notificationitem,xim,ibusfrontend,fcitx4frontend,wayland,waylandim,clipboard > "$home/fcitx.txt" 2>&1 &
ibus_pid=$!
# Waits for its bus name without asking fcitx5-remote, which would have the
# bus start a second fcitx5.
fcitx_up() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.fcitx.Fcitx5 2>/dev/null | grep -q true; }
wait_for 15 fcitx_up || fail "fcitx5 did not start: $(cat "$home/fcitx.txt")"
doc=$home/fcitx.md
printf '# 标题\n\n正文\n' > "$doc"
GTK_IM_MODULE=fcitx start_kestro "$doc"
click_text_end
xdotool key ctrl+space; sleep 0.5
[ "$(fcitx5-remote -n)" = pinyin ] || fail "fcitx5 pinyin not active: $(fcitx5-remote -n)"
xdotool type --delay 60 nihao
sleep 3
grep -q nihao "$doc" && fail "fcitx5: written mid-composition: $(cat "$doc")"
# fcitx5 draws its candidates in a window of its own where the editor says
# the caret is.
candidates() {  # sets CX CY CWIDTH CHEIGHT, or fails
  local w
  w=$(xdotool search --onlyvisible --name '^Fcitx5 Input Window$' 2>/dev/null | head -1)
  [ -n "$w" ] || fail "fcitx5: no candidate window while composing"
  eval "$(xdotool getwindowgeometry --shell "$w" | sed 's/^/C/')"
}
inside_window() {
  [ "$CX" -ge "$X" ] && [ "$CX" -lt $((X + WIDTH)) ] && [ "$CY" -ge "$Y" ] && [ "$CY" -lt $((Y + HEIGHT)) ] ||
    fail "fcitx5: candidates at $CX,$CY, outside the window ($X,$Y ${WIDTH}x$HEIGHT)"
}
candidates; inside_window
body_x=$CX body_y=$CY
xdotool key space; sleep 0.3
xdotool type --delay 60 shijie
xdotool key 1; sleep 0.3
xdotool key ctrl+space; sleep 0.3
shot 4-fcitx5
expect "$(printf '# 标题\n\n正文你好世界')
" "committing through fcitx5"
# Composing at the start of the heading, above and left of the first place:
# the candidates move with the caret. Escape lets the composition go.
xdotool key --clearmodifiers ctrl+Home; sleep 0.3
xdotool key ctrl+space; sleep 0.5
xdotool type --delay 60 ceshi; sleep 0.5
candidates; inside_window
shot 5-fcitx5-heading
[ "$CY" -le $((body_y - 20)) ] && [ "$CX" -lt "$body_x" ] ||
  fail "fcitx5: candidates at $CX,$CY in the heading, at $body_x,$body_y after the paragraph's text"
xdotool key Escape; sleep 0.3
xdotool key ctrl+space; sleep 3  # past the autosave delay
expect "$(printf '# 标题\n\n正文你好世界')
" "a composition let go with Escape"
kill -TERM "$pid"; wait "$pid" || fail "exit status $? after SIGTERM"
pid=
echo PASS
