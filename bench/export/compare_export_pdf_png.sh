#!/usr/bin/env bash
# Exports from the running program, driven like the menu does (the app action,
# then the save panel): PDF of a 1 MB Markdown document against LibreOffice
# converting the program's own .docx export of it to PDF, and a long PNG with
# the program's peak memory growth against the image's raw RGBA size.
#   bench/export/compare_export_pdf_png.sh BUILD_DIR
# Needs a display and a session bus (xvfb-run -a dbus-run-session -- ...),
# xdotool, gdbus, pdfinfo and soffice.
set -euo pipefail
build=${1:?usage: compare_export_pdf_png.sh BUILD_DIR}
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_WEB_DIR=$build/web
export KESTRO_UPDATE_FEED_URL= KESTRO_TEST_TRACE_SHOWN=1
docs=$home/docs
mkdir -p "$docs" "$XDG_DATA_HOME/Kestro/native"
python3 - "$docs" <<'PY'
import os, sys
d = sys.argv[1]
para = "这是一段用于测试的中文文字，包含 **粗体**、`代码` 和 [链接](https://example.com)。 Mixed English words too.\n\n"
big, i = "", 0
while len(big.encode()) < 1_000_000:
    big += f"## 第 {i} 节\n\n" + para * 6 + "| 列一 | 列二 |\n|---|---|\n| 甲 | 乙 |\n\n- 列表项一\n- 列表项二\n\n"
    i += 1
open(os.path.join(d, "big.md"), "w").write(big)
# About 20,000 px at 800 px wide.
open(os.path.join(d, "long.md"), "w").write("".join(f"### 段落 {k}\n\n" + para * 2 for k in range(145)))
PY
start_with() {  # the active document
  printf '{"openFiles":["%s"],"activeFile":"%s"}' "$1" "$1" > "$XDG_DATA_HOME/Kestro/native/session.json"
  exec {out}< <("$build/kestro" 2>/dev/null & echo "pid $!"; wait)
  read -r -u "$out" _ pid
  while IFS= read -r -t 60 -u "$out" line; do case $line in shown\ *) break ;; esac; done
  sleep 3
}
stop() { kill -TERM "$pid"; for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done; pid=; }
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
hwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$pid/status"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

# Runs app.<action>, accepts the proposed name and prints the milliseconds until
# the file is complete (checked by the given command).
export_ms() {
  local action=$1 file=$2 check=$3
  rm -f "$docs/$file"
  gdbus call --session --dest io.github.kestro.Kestro --object-path /io/github/kestro/Kestro \
    --method org.gtk.Actions.Activate "$action" "[]" "{}" >/dev/null
  for _ in $(seq 1 300); do [ "$(windows)" -gt 1 ] && break; sleep 0.05; done
  sleep 1
  local start
  start=$(now_ms)
  xdotool key Return
  for _ in $(seq 1 6000); do
    [ -s "$docs/$file" ] && $check "$docs/$file" >/dev/null 2>&1 && break
    sleep 0.05
  done
  echo $(( $(now_ms) - start ))
}
pdf_ok() { pdfinfo "$1" | grep -q '^Pages:'; }
any_ok() { [ -s "$1" ]; }
# The PNG header's size (ImageMagick's default policy refuses images this tall).
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print(*struct.unpack(">II", d[16:24]))' "$1"; }
png_ok() { png_size "$1"; }

if [ "${KESTRO_BENCH_ONLY:-}" != png ]; then
start_with "$docs/big.md"
pdf_before=$(rss_kb)
echo 5 > "/proc/$pid/clear_refs" 2>/dev/null || true
pdf_ms=$(export_ms export-pdf big.pdf pdf_ok)
pdf_peak=$(hwm_kb)
pages=$(pdfinfo "$docs/big.pdf" | awk '/^Pages:/ {print $2}')
docx_ms=$(export_ms export-word big.docx any_ok)
lo_start=$(now_ms)
soffice --headless --convert-to pdf --outdir "$home/lo" "$docs/big.docx" >/dev/null 2>&1
lo_ms=$(( $(now_ms) - lo_start ))
echo "PDF of the 1 MB document ($pages pages): ${pdf_ms} ms; resident before ${pdf_before} KB, peak during ${pdf_peak} KB"
echo "LibreOffice path: .docx export ${docx_ms} ms + soffice --convert-to pdf ${lo_ms} ms = $(( docx_ms + lo_ms )) ms"
awk -v a="$pdf_ms" -v b="$(( docx_ms + lo_ms ))" 'BEGIN {printf "ratio kestro PDF / LibreOffice path: %.2f (target < 1)\n", a/b}'
stop
fi

# The long image, from a fresh start with it shown; the peak is reset first.
start_with "$docs/long.md"
before=$(rss_kb)
echo 5 > "/proc/$pid/clear_refs" 2>/dev/null || true
png_ms=$(export_ms export-png long.png png_ok)
peak=$(hwm_kb)
read -r w h < <(png_size "$docs/long.png")
raw_kb=$(( w * h * 4 / 1024 ))
echo "long PNG ${w}x${h}: ${png_ms} ms; resident before ${before} KB, peak during ${peak} KB"
awk -v p="$peak" -v b="$before" -v r="$raw_kb" \
  'BEGIN {printf "peak growth / raw RGBA (%d KB): %.2f (target <= 3)\n", r, (p-b)/r}'
stop
