/*
 * Keeps the Markdown of the first-start tour in one constant string, picture included as a data
 * URI, and hands out a reference to it.
 */
#include "workflows/WelcomeDocument.h"

namespace kestro {

// Shown once, on the very first start: what the editor does and how.
const std::string& welcomeDocumentText() {
    // The raw string keeps the backslashes of the formulas, as in \frac, and the line breaks as
    // typed. The named delimiter lets the text hold quotes and brackets freely. The first
    // character is the heading's "#", so nothing may be put between the opening bracket and it.
    static const std::string text = R"KESTRO_WELCOME(# 欢迎使用 Kestro

Kestro 是一个所见即所得的 Markdown 编辑器：你在这里写下的文字，就是最后看到的样子。这篇文档没有保存到任何地方——随意修改，或者新建一篇（Ctrl+N）。

![Kestro](data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIzNjAiIGhlaWdodD0iMTIwIiB2aWV3Qm94PSIwIDAgMzYwIDEyMCI+PHJlY3Qgd2lkdGg9IjM2MCIgaGVpZ2h0PSIxMjAiIHJ4PSIxNiIgZmlsbD0iIzNiODJmNiIvPjx0ZXh0IHg9IjE4MCIgeT0iNzIiIGZvbnQtc2l6ZT0iNDAiIHRleHQtYW5jaG9yPSJtaWRkbGUiIGZpbGw9IiNmZmYiIGZvbnQtZmFtaWx5PSJzYW5zLXNlcmlmIj5LZXN0cm88L3RleHQ+PC9zdmc+)

## 它能做什么

- **标题、列表、引用、表格、代码和公式**，直接在页面里编辑
- **自动保存**：停下打字两秒后写入文件；未命名的文档自动存进草稿箱，退出再打开也不会丢
- **外部修改提醒**：别的程序改了正在打开的文件，这里会跟着更新
- **导出**：HTML、PDF、长图（PNG/JPEG）、Word、EPUB，以及公众号排版

| 操作 | 快捷键 |
| --- | --- |
| 保存 | Ctrl+S |
| 打开文件 / 打开工作区 | Ctrl+O / Ctrl+Shift+O |
| 源码模式 | Ctrl+E |
| 侧边栏 | Ctrl+\ |
| 终端 | Ctrl+` |

## 试一试

- [x] 打开 Kestro
- [ ] 按 Ctrl+E 切换到源码模式，看看 Markdown 原文
- [ ] 在左侧的「工作区」打开一个文件夹
- [ ] 按 Ctrl+` 打开终端

```python
def greet(name):
    return f"你好，{name}！"
```

质能方程 $E = mc^2$，以及一个独立的公式：

$$
\int_0^1 x^2\,dx = \frac{1}{3}
$$

> 草稿箱在「文件 › 草稿箱」里：未命名的文字都在那里，直到你保存它或删除它。
)KESTRO_WELCOME";
    return text;
}

} // namespace kestro
