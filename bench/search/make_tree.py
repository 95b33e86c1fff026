#!/usr/bin/env python3
"""Writes the search benchmark's tree: 20,000 Markdown and text files (~200 MB)
in 20 x 10 folders, about 1 % of them GB 18030 and 1 % Shift_JIS, and beside
the tree a list of those legacy-encoded files (legacy.txt).

usage: make_tree.py OUT_DIR [FILES] [MEAN_KB]"""
import os
import random
import sys

out = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
mean_kb = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
rng = random.Random(29)

words = ("the a of and to in is for with on as by this that from at be it are was or an we can "
         "file folder editor search result match line text document workspace page window theme "
         "export draft session terminal history version replace query pattern index chapter note "
         "value number table list item section paragraph heading image link code block quote "
         "quickly simply always never often maybe usually together across inside outside "
         "Kestrel kestrels KESTREL engine Engine render build test release feature issue").split()
chinese = ("我们 今天 讨论 工作区 搜索 结果 文件 编辑器 版本 历史 替换 文本 段落 标题 图片 链接 代码 "
           "会议 记录 计划 设计 文档 草稿 导出 主题 窗口 终端 中文 测试 发布 功能 问题 性能").split()
japanese = ("これは テスト です 検索 結果 ファイル 編集 バージョン 履歴 置換 テキスト 段落 見出し "
            "画像 リンク コード 会議 記録 計画 設計 文書 下書き 日本語 ワークスペース").split()
domains = ["example.com", "mail.org", "kestro.org", "test.com", "corp.net"]


def english_sentence():
    n = rng.randint(6, 18)
    s = " ".join(rng.choice(words) for _ in range(n))
    r = rng.random()
    if r < 0.04:
        s += " contact %s@%s" % (rng.choice(["alice", "bob", "carol", "dev_team", "x9"]), rng.choice(domains))
    elif r < 0.08:
        s += " on %04d-%02d-%02d" % (rng.randint(2015, 2025), rng.randint(1, 12), rng.randint(1, 28))
    return s[0].upper() + s[1:] + "."


def chinese_sentence():
    return "".join(rng.choice(chinese) for _ in range(rng.randint(5, 14))) + "。"


def japanese_sentence():
    return "".join(rng.choice(japanese) for _ in range(rng.randint(5, 12))) + "。"


pool_en = [english_sentence() for _ in range(4000)]
pool_zh = [chinese_sentence() for _ in range(2000)]
pool_ja = [japanese_sentence() for _ in range(1000)]


def body(kind, size):
    lines = []
    total = 0
    while total < size:
        r = rng.random()
        if kind == "utf8":
            if r < 0.08:
                line = "#" * rng.randint(1, 3) + " " + rng.choice(pool_en)[:-1]
            elif r < 0.3:
                line = " ".join(rng.choice(pool_zh) for _ in range(rng.randint(1, 3)))
            elif r < 0.35:
                line = ""
            else:
                line = " ".join(rng.choice(pool_en) for _ in range(rng.randint(1, 4)))
        elif kind == "gb18030":
            line = "".join(rng.choice(pool_zh) for _ in range(rng.randint(1, 4)))
            if r < 0.3:
                line += " " + rng.choice(pool_en)
        else:
            line = "".join(rng.choice(pool_ja) for _ in range(rng.randint(1, 3)))
            if r < 0.3:
                line += " " + rng.choice(pool_en)
        lines.append(line)
        total += len(line.encode("utf-8")) + 1
    return "\n".join(lines) + "\n"


root = os.path.join(out, "tree")
legacy = []
written = 0
for i in range(files):
    folder = os.path.join(root, "area%02d" % (i % 20), "part%d" % (i // 20 % 10))
    os.makedirs(folder, exist_ok=True)
    r = rng.random()
    kind = "gb18030" if r < 0.01 else "shift_jis" if r < 0.02 else "utf8"
    size = int(rng.expovariate(1.0 / (mean_kb * 1024))) + 200
    size = min(size, int(mean_kb * 1024 * 8))
    name = "note%05d%s" % (i, ".md" if i % 3 else ".txt")
    text = body(kind, size)
    data = text.encode("utf-8" if kind == "utf8" else kind)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    written += len(data)
    if kind != "utf8":
        legacy.append(os.path.relpath(os.path.join(folder, name), root))

with open(os.path.join(out, "legacy.txt"), "w") as f:
    f.write("\n".join(legacy) + "\n")
print("%d files, %.1f MB, %d legacy-encoded" % (files, written / 1e6, len(legacy)))
