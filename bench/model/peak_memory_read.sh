#!/usr/bin/env bash
# Peak resident memory of `kestro-tool read` on 20 MiB files, as a multiple of
# the file size (limit 4):  bench/model/peak_memory_read.sh [build/kestro-tool]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$here/build/kestro-tool}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=20971520
# A mixed Markdown paragraph repeated to exactly 20 MiB of UTF-8.
python3 - "$work/utf8.md" "$size" <<'PY'
import sys
p = "## 第一章 Introduction\n\nKestro は Markdown エディタです。这是一个段落，包含中文和 English words.\n\n".encode()
n = int(sys.argv[2])
data = (p * (n // len(p) + 1))[:n]
while True:  # do not cut a character in half
    try:
        data.decode(); break
    except UnicodeDecodeError:
        data = data[:-1]
open(sys.argv[1], "wb").write(data + b" " * (n - len(data)))
PY
# The same kind of text in GB 18030 through the program's own encoder, whole
# paragraphs up to 20 MiB and ASCII padding to the exact size.
printf '这是一个用于测试的段落，包含简体中文文字和 English words。\n' | "$tool" encode gb18030 > "$work/gb-paragraph"
python3 - "$work/gb-paragraph" "$work/gb.md" "$size" <<'PY'
import sys
p = open(sys.argv[1], "rb").read()
n = int(sys.argv[3])
data = p * (n // len(p))
open(sys.argv[2], "wb").write(data + b" " * (n - len(data)))
PY
status=0
for f in utf8.md gb.md; do
  bytes=$(stat -c %s "$work/$f")
  /usr/bin/time -v "$tool" read "$work/$f" 2> "$work/time.txt" > /dev/null || { cat "$work/time.txt"; exit 1; }
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  python3 -c "
import sys
kb, size = int(sys.argv[1]), int(sys.argv[2])
ratio = kb * 1024 / size
print(f'{sys.argv[3]:8s} file {size/1048576:5.1f} MiB  peak RSS {kb/1024:6.1f} MiB  ratio {ratio:4.2f}  (limit 4)  ' + ('ok' if ratio <= 4 else 'OVER'))
sys.exit(ratio > 4)" "$kb" "$bytes" "$f" || status=1
done
exit $status
