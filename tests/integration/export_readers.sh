#!/usr/bin/env bash
# Every export of the running program, from a real document (headings, a
# table, code, math, CJK text, a local image), through the File menu's actions
# and the save panel, then opened by the real readers: poppler for the PDF
# (fonts embedded, text in order), epubcheck, LibreOffice for the .docx, the
# images decoded and measured. Run in the locale given as the second argument
# (the PDF printer must be found in a translated desktop as well).
# Screenshots go to $KESTRO_SHOTS when it is set.
set -euo pipefail
kestro=$1
lang=${2:-C.UTF-8}
for tool in gdbus pdffonts pdftotext pdfimages identify; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
if [ "$lang" != C.UTF-8 ] && ! locale -a 2>/dev/null | grep -qix "$(echo "$lang" | sed 's/UTF-8/utf8/')"; then
  echo "SKIP: locale $lang not installed"; exit 77
fi
export LANG=$lang LC_ALL=$lang LANGUAGE=${lang%%.*}
shot_prefix=export-
source "$(dirname "$0")/harness.sh"

docs=$home/docs
mkdir -p "$docs"
# A 40 × 30 red picture beside the document.
python3 - "$docs/pic.png" <<'EOF'
import struct, sys, zlib
w, h = 40, 30
raw = b"".join(b"\0" + b"\xcc\x22\x22" * w for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
cat > "$docs/report.md" <<'EOF'
# 季度报告 Quarterly

第一段中文正文 alphawords here.

## 数据表

| 项目 | 数量 |
|------|------|
| 苹果 | 12 |
| 香蕉 | 7 |

```python
print("你好")
```

行内公式 $E = mc^2$ 与块公式：

$$
\int_0^1 x^2 \, dx = \frac{1}{3}
$$

![图片](pic.png)

最后一段 omegawords end.
EOF

start_kestro "$docs/report.md"

# Runs app.<action>, accepts the save panel (with a typed name when given) and
# waits for the file.
export_as() {
  local action=$1 file=$2 typed=${3:-}
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  gdbus call --session --dest io.github.kestro.Kestro --object-path /io/github/kestro/Kestro \
    --method org.gtk.Actions.Activate "$action" "[]" "{}" >/dev/null || fail "could not run $action"
  local n
  for n in $(seq 1 300); do [ "$(windows)" -gt 1 ] && break; sleep 0.1; done
  [ "$(windows)" -gt 1 ] || fail "no save panel for $action"
  sleep 1.5
  if [ -n "$typed" ]; then
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$typed"
  fi
  xdotool key Return
  for n in $(seq 1 300); do [ -s "$docs/$file" ] && break; sleep 0.1; done
  [ -s "$docs/$file" ] || fail "$action wrote no $file"
  for n in $(seq 1 100); do [ "$(windows)" -eq 1 ] && break; sleep 0.1; done
  sleep 0.5
  grep -q '导出失败' "$home/out.txt" && fail "$action reported a failure"
  ls -a "$docs" | grep -q '\.tmp$' && fail "$action left a temporary file"
  return 0
}

export_as export-pdf report.pdf
pages=$(pdfinfo "$docs/report.pdf" | awk '/^Pages:/ {print $2}')
[ "${pages:-0}" -ge 1 ] || fail "PDF has no pages"
fonts=$(pdffonts "$docs/report.pdf" | tail -n +3)
[ -n "$fonts" ] || fail "PDF names no fonts"
echo "$fonts" | awk '{ if ($(NF-4) != "yes") bad=1 } END { exit bad }' || fail "a PDF font is not embedded: $fonts"
text=$(pdftotext -layout "$docs/report.pdf" - | tr -d ' \n')
for word in 季度报告 第一段中文正文 alphawords 苹果 香蕉 最后一段 omegawords; do
  [[ $text == *"$word"* ]] || fail "PDF text lacks $word"
done
[[ ${text%%omegawords*} == *alphawords* ]] || fail "PDF text out of order"
# The local picture is in it, at its own size.
pdfimages -list "$docs/report.pdf" | awk 'NR > 2 && $4 == 40 && $5 == 30 {found=1} END {exit !found}' ||
  fail "the local image is missing from the PDF"
shot pdf

export_as export-html report.html
grep -q '季度报告' "$docs/report.html" || fail "HTML lacks the heading"
grep -qi '<table' "$docs/report.html" || fail "HTML lacks the table"
# The picture travels inside the file (no path to the user's files in it).
grep -q "src=\"data:image/png;base64,$(base64 -w0 "$docs/pic.png")\"" "$docs/report.html" || fail "HTML lost the local image"
grep -q 'file:' "$docs/report.html" && fail "HTML refers to a local file"

export_as export-word report.docx
if command -v soffice >/dev/null; then
  (cd "$home" && timeout 120 soffice --headless --convert-to txt:Text --outdir "$home/lo" "$docs/report.docx" >/dev/null 2>&1) || true
  [ -s "$home/lo/report.txt" ] || fail "LibreOffice could not read the .docx"
  grep -q '苹果' "$home/lo/report.txt" || fail "LibreOffice text lacks the table"
  grep -q 'omegawords' "$home/lo/report.txt" || fail "LibreOffice text lacks the last paragraph"
fi

export_as export-epub report.epub
# Debian's epubcheck is a jar; run it with java (no binfmt handler needed).
jar=$(ls /usr/share/java/epubcheck.jar 2>/dev/null || true)
if [ -n "$jar" ] && command -v java >/dev/null; then
  java -jar "$jar" -q "$docs/report.epub" > "$home/epubcheck.txt" 2>&1 || { cat "$home/epubcheck.txt"; fail "epubcheck refused the EPUB"; }
fi

export_as export-png report.png
size=$(identify -format '%w %h' "$docs/report.png")
[ "${size%% *}" = 800 ] || fail "PNG width ${size%% *}"
[ "${size##* }" -ge 300 ] || fail "PNG height ${size##* }"

export_as export-jpeg report.jpg
size=$(identify -format '%w %h %m' "$docs/report.jpg")
[[ $size == "800 "*" JPEG" ]] || fail "JPEG is $size"

export_as export-markdown copy.md copy.md
cmp -s "$docs/copy.md" "$docs/report.md" || fail "Markdown export differs from the document"

kill -TERM "$pid"; wait "$pid" || true; pid=
echo "PASS ($lang)"
