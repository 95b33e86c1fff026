// Styles of the standalone HTML export (also used for PDF and image export).
export const EXPORT_CSS = `
:root{color-scheme:light}
html{background:#fff}
body{margin:0;background:#fff;color:#1f2328;font:16px/1.75 -apple-system,"Segoe UI","Noto Sans CJK SC","Noto Sans SC","Source Han Sans SC","PingFang SC","Microsoft YaHei",sans-serif;-webkit-font-smoothing:antialiased}
.markdown-body{box-sizing:border-box;max-width:860px;margin:0 auto;padding:40px 48px;word-wrap:break-word}
h1,h2,h3,h4,h5,h6{margin:1.4em 0 .6em;line-height:1.3;font-weight:650}
h1{font-size:2em;border-bottom:1px solid #d8dee4;padding-bottom:.3em}
h2{font-size:1.5em;border-bottom:1px solid #d8dee4;padding-bottom:.3em}
h3{font-size:1.25em}h4{font-size:1em}h5{font-size:.9em}h6{font-size:.85em;color:#59636e}
p,ul,ol,blockquote,pre,table{margin:0 0 1em}
a{color:#0969da;text-decoration:none}
img{max-width:100%;height:auto}
blockquote{margin-left:0;padding:.2em 1em;color:#59636e;border-left:4px solid #d0d7de}
code{font-family:"JetBrains Mono","SF Mono",Menlo,Consolas,"Noto Sans Mono CJK SC",monospace;font-size:.9em;background:#f2f4f7;border-radius:4px;padding:.15em .35em}
pre{background:#f6f8fa;border-radius:8px;padding:14px 16px;overflow:auto;line-height:1.5;white-space:pre-wrap;word-break:break-word}
pre code{background:none;padding:0;font-size:.88em}
table{border-collapse:collapse;display:block;overflow:auto;max-width:100%}
th,td{border:1px solid #d0d7de;padding:6px 13px}
th{background:#f6f8fa;font-weight:600}
tr:nth-child(2n) td{background:#fafbfc}
hr{border:0;border-top:1px solid #d0d7de;margin:2em 0}
li>p{margin:0}
li.task-list-item{list-style:none}
li.task-list-item input{margin:0 .4em 0 -1.3em;vertical-align:middle}
.math-display{overflow-x:auto;margin:1em 0;text-align:center}
.sr-only{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0,0,0,0)}
.footnotes{font-size:.9em;color:#59636e;border-top:1px solid #d0d7de;margin-top:2em}
.hljs-keyword,.hljs-selector-tag,.hljs-literal,.hljs-doctag,.hljs-meta .hljs-keyword{color:#cf222e}
.hljs-string,.hljs-regexp,.hljs-addition,.hljs-attribute .hljs-string{color:#0a3069}
.hljs-title,.hljs-section,.hljs-title.class_,.hljs-title.function_,.hljs-type{color:#8250df}
.hljs-number,.hljs-symbol,.hljs-bullet,.hljs-built_in{color:#0550ae}
.hljs-comment,.hljs-quote{color:#6e7781;font-style:italic}
.hljs-variable,.hljs-attr,.hljs-attribute,.hljs-name,.hljs-tag,.hljs-selector-class,.hljs-selector-id,.hljs-property,.hljs-params{color:#953800}
.hljs-deletion{color:#82071e;background:#ffebe9}
.hljs-addition{background:#dafbe1}
.hljs-emphasis{font-style:italic}.hljs-strong{font-weight:700}
@media print{.markdown-body{padding:0;max-width:none}pre,blockquote,table,img{page-break-inside:avoid}}
`;
