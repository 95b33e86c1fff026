# Writes the typing benchmark's documents into a folder: mixed Chinese and
# English prose with pictures, formulas, tables and code blocks in the
# proportions of a long technical document —
#   1mb.md   about 1 MB, 200,000 words, 300 images, 500 formulas, 50 tables, 100 code blocks
#   10mb.md  the same, ten times over
#   10kb.md  the first 10 KB of it, for the reference
# plus images/pic.png, the picture they all show.
#   python3 bench/window/make_typing_docs.py DIR
import base64, os, random, sys

random.seed(3)
out = sys.argv[1]
os.makedirs(os.path.join(out, "images"), exist_ok=True)
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")
open(os.path.join(out, "images", "pic.png"), "wb").write(png)

cjk = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自"
latin = "the of and to in is was for on that with as by at from this be are or an it which one had not but were all have they been their has more".split()

def prose():
    parts = []
    for _ in range(random.randint(3, 6)):
        parts.append("".join(random.choice(cjk) for _ in range(random.randint(8, 20))) + "，")
        parts.append(" ".join(random.choice(latin) for _ in range(random.randint(4, 10))) + " ")
    return "".join(parts).rstrip("，, ") + "。\n\n"

def body(blocks):
    # Per 1 MB: 300 images, 500 formulas, 50 tables, 100 code blocks.
    out = ["# 长文档输入测试\n\n"]
    for i in range(blocks):
        if i % 40 == 0: out.append("## 第 %d 节 Section %d\n\n" % (i // 40 + 1, i))
        out.append(prose())
        if i % 7 == 0: out.append("![图 %d](images/pic.png)\n\n" % i)
        if i % 8 == 0: out.append("质能方程 $E = mc^{%d}$ 与 $\\sum_{k=1}^{n} k^2$。\n\n" % (i % 9 + 2))
        if i % 42 == 0: out.append("| 项目 Item | 数值 Value | 备注 |\n|---|---:|---|\n| 苹果 apple | %d | 一 |\n| 香蕉 banana | %d | 二 |\n\n" % (i, i * 2))
        if i % 21 == 0: out.append("```python\ndef f_%d(x):\n    # 注释 comment\n    return x * %d + sum(range(x))\n```\n\n" % (i, i))
    return "".join(out)

text = body(2100)
while len(text.encode()) < 1_000_000: text += prose()
open(os.path.join(out, "1mb.md"), "w").write(text)
open(os.path.join(out, "10mb.md"), "w").write(text * 10)
small = text.encode()[:10_000].decode(errors="ignore")
open(os.path.join(out, "10kb.md"), "w").write(small[: small.rfind("\n\n") + 2])
