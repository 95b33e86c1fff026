#!/usr/bin/env bash
# A 5,000-block document with 20 pictures exported to Word three ways:
# DocxBuilder.build in-process (kestro_export_bench), kestro-tool docx end to end
# (read JSON, decode, build, write atomically), and pandoc from Markdown (what a
# user would pick instead). Prints the times and the ratios.
#   bench/export/compare_docx_pandoc.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/kestro-tool
bench=$build/bench/kestro_export_bench
command -v pandoc >/dev/null || { echo "pandoc not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import base64, json, os, random, struct, sys, zlib
work = sys.argv[1]
rng = random.Random(5)

def png(width, height):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(rng.randbytes(width * 3) if y % 4 == 0 else bytes(((x * 7 + y) & 255) for x in range(width * 3)))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))

words = "导出 文档 段落 Kestro editor markdown 表格 列表 图片 export word text 中文 排版".split()
def sentence(n):
    return " ".join(rng.choice(words) for _ in range(n))

blocks, md = [], []
image_every = 5000 // 20
for i in range(5000):
    if i % image_every == image_every - 1:
        n = i // image_every + 1
        data = png(320 + 16 * n, 200 + 8 * n)
        name = f"img{n}.png"
        open(os.path.join(work, name), "wb").write(data)
        blocks.append({"type": "image", "src": "data:image/png;base64," + base64.b64encode(data).decode(), "alt": name})
        md.append(f"![{name}]({name})")
        continue
    kind = i % 8
    if kind == 0:
        level = 1 + (i // 8) % 3
        text = f"第 {i} 节 " + sentence(3)
        blocks.append({"type": "heading", "level": level, "runs": [{"text": text}]})
        md.append("#" * level + " " + text)
    elif kind in (1, 2):
        a, b, c = sentence(12), sentence(4), sentence(10)
        blocks.append({"type": "paragraph", "runs": [{"text": a + " "}, {"text": b, "bold": True}, {"text": " "},
                      {"text": "code()", "code": True}, {"text": " " + c + " "},
                      {"text": "链接", "link": f"https://example.com/{i}"}]})
        md.append(f"{a} **{b}** `code()` {c} [链接](https://example.com/{i})")
    elif kind == 3:
        items = [sentence(5), sentence(4), sentence(6)]
        blocks.append({"type": "list", "items": [{"depth": d % 2, "ordered": False, "runs": [{"text": t}]} for d, t in enumerate(items)]})
        md.append(f"- {items[0]}\n    - {items[1]}\n- {items[2]}")
    elif kind == 4:
        code = "\n".join(f"int v{k} = {k} * {i};" for k in range(5))
        blocks.append({"type": "code", "text": code})
        md.append("```\n" + code + "\n```")
    elif kind == 5:
        rows = [[f"列{c}" for c in range(3)]] + [[sentence(2) for _ in range(3)] for _ in range(2)]
        blocks.append({"type": "table", "rows": [{"cells": [{"header": r == 0, "runs": [{"text": t}]} for t in row]}
                                                 for r, row in enumerate(rows)]})
        md.append("| " + " | ".join(rows[0]) + " |\n|---|---|---|\n" + "\n".join("| " + " | ".join(r) + " |" for r in rows[1:]))
    elif kind == 6:
        text = sentence(15)
        blocks.append({"type": "quote", "runs": [{"text": text}]})
        md.append("> " + text)
    else:
        blocks.append({"type": "hr"})
        md.append("---")
json.dump({"blocks": blocks}, open(os.path.join(work, "payload.json"), "w"), ensure_ascii=False)
open(os.path.join(work, "doc.md"), "w").write("\n\n".join(md) + "\n")
PY

echo "document: 5000 blocks, 20 pictures; payload $(du -h "$work/payload.json" | cut -f1), markdown $(du -h "$work/doc.md" | cut -f1)"

build_ms=$(KESTRO_BENCH_DOCX_PAYLOAD=$work/payload.json "$bench" --benchmark_filter='^BM_DocxBuild$' \
  --benchmark_format=json 2>/dev/null | python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["real_time"])')

timed() {  # median wall time in milliseconds of N runs of a command
  local runs=$1; shift
  python3 - "$runs" "$@" <<'PY'
import subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(runs):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print(f"{times[len(times) // 2]:.1f}")
PY
}
tool_ms=$(timed 5 "$tool" docx "$work/payload.json" "$work/kestro.docx" --title bench)
pandoc_ms=$(cd "$work" && timed 3 pandoc -f markdown -t docx -o "$work/pandoc.docx" "$work/doc.md")

python3 - "$build_ms" "$tool_ms" "$pandoc_ms" <<'PY'
import sys
build, tool, pandoc = map(float, sys.argv[1:])
print(f"DocxBuilder.build (in process): {build:9.1f} ms")
print(f"kestro-tool docx (end to end):  {tool:9.1f} ms")
print(f"pandoc markdown -> docx:        {pandoc:9.1f} ms")
print(f"ratio pandoc / DocxBuilder.build:  {pandoc / build:6.1f}x")
print(f"ratio pandoc / kestro-tool docx:   {pandoc / tool:6.1f}x")
PY
