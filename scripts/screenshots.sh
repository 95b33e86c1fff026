#!/usr/bin/env bash
# Makes the README's screenshots from the real program under Xvfb:
#   light.png, dark.png, terminal.png, wechat.png in docs/screenshots/ (or $1).
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER] [KESTRO_BINARY]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/docs/screenshots}
kestro=${2:-$here/build/kestro}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -z "${KESTRO_SHOTS_INNER:-}" ]; then
  # One private display and session bus for the whole run.
  export KESTRO_SHOTS_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$out" "$kestro"
fi
command -v xdotool >/dev/null && command -v import >/dev/null || {
  echo "screenshots.sh needs xdotool and imagemagick (scripts/setup.sh installs them)" >&2; exit 1; }
export KESTRO_WEB_DIR=${KESTRO_WEB_DIR:-$(dirname "$kestro")/web}
export ADW_DISABLE_PORTAL=1 GTK_USE_PORTAL=0
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 $pid 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
mkdir -p "$home/笔记/草稿" "$XDG_CONFIG_HOME/kestro"
cp "$here/README.md" "$home/笔记/README.md"
cat > "$home/笔记/周报.md" <<'EOF'
# 本周工作

## 完成

- [x] 主窗口：打开、编辑、自动保存
- [x] 侧边栏与文档大纲
- [ ] 导出为 PDF 与长图

## 数据

| 指标 | 上周 | 本周 |
| --- | ---: | ---: |
| 打开文件 | 12 | 18 |
| 导出次数 | 3 | 7 |

```cpp
int main() { return 0; }
```

行内公式 $a^2 + b^2 = c^2$。
EOF

settings() {  # theme mode: light | dark
  printf '{"kestro.settings":{"theme":"%s","editorTheme":"default"}}\n' "$1" > "$XDG_CONFIG_HOME/kestro/defaults.json"
}

start() {
  "$kestro" "$@" > "$home/log.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 160); do grep -q '页面就绪' "$home/log.txt" 2>/dev/null && break; sleep 0.25; done
  sleep 2.5
  win=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  xdotool windowsize "$win" 1280 800 windowmove "$win" 0 0 2>/dev/null || true
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  sleep 1
}

stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  rm -rf "$XDG_DATA_HOME"
}

settings light
start "$home/笔记/周报.md" "$home/笔记"
import -window root "$out/light.png"
# The terminal under the editor.
xdotool key --clearmodifiers ctrl+grave
sleep 3
xdotool type --delay 30 'ls -la'
xdotool key Return
sleep 1
import -window root "$out/terminal.png"
# The WeChat layout picker, through the application's action.
gdbus call --session --dest io.github.kestro.Kestro --object-path /io/github/kestro/Kestro \
  --method org.gtk.Actions.Activate export-wechat '[]' '{}' > /dev/null 2>&1 || true
sleep 4
import -window root "$out/wechat.png"
stop

settings dark
start "$home/笔记/周报.md" "$home/笔记"
import -window root "$out/dark.png"
stop
ls -l "$out"
