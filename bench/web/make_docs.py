# Writes 1mb.md (about 1 MB of UTF-8: Chinese and Latin text, tables, code,
# lists, quotes, links) and 20mb.md (the same repeated to about 20 MiB).
import random, sys, os
random.seed(1)
out = sys.argv[1]
cjk = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研"
parts, size, i = [], 0, 0
while size < 1_000_000:
    i += 1
    k = i % 9
    r = lambda n: "".join(random.choice(cjk) for _ in range(n))
    if k == 0: s = "## 第 %d 节 Section %d\n\n" % (i, i)
    elif k in (1, 2, 3): s = r(60) + " mixed **Latin words** here and `code` " + r(30) + "。\n\n"
    elif k == 4: s = "| 列一 | Column two | 数值 |\n|---|---|---:|\n| 苹果 apple | %d | 3.14 |\n| 香蕉 | banana | %d |\n\n" % (i, i * 2)
    elif k == 5: s = "```python\ndef f_%d(x):\n    # 注释\n    return x * %d\n```\n\n" % (i, i)
    elif k == 6: s = "- 列表项 item one %d\n- 第二项 with *emphasis*\n  - 嵌套 nested\n\n" % i
    elif k == 7: s = "> 引用 quote " + r(40) + "\n\n"
    else: s = "Plain English sentence number %d with a [link](https://example.com/%d) and some more words to type.\n\n" % (i, i)
    parts.append(s)
    size += len(s.encode())
doc = "# 性能测试文档\n\n" + "".join(parts)
open(os.path.join(out, "1mb.md"), "w").write(doc)
open(os.path.join(out, "20mb.md"), "w").write(doc * 21)
