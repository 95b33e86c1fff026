#!/usr/bin/env bash
# kestro-tool docx / epub / zip: files built from payload JSON, errors for bad
# payloads, and outputs that are written whole or not at all.
set -uo pipefail
tool=$1
fail=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

cat >"$work/doc.json" <<'JSON'
{"blocks":[{"type":"heading","level":1,"runs":[{"text":"标题"}]},
 {"type":"paragraph","runs":[{"text":"正文 "},{"text":"链接","link":"https://example.com"}]},
 {"type":"table","rows":[{"cells":[{"header":true,"runs":[{"text":"列"}]}]},{"cells":[{"runs":[{"text":"格"}]}]}]}]}
JSON
"$tool" docx "$work/doc.json" "$work/out.docx" --title "我的文档"; status=$?
check "docx exits 0" '[ $status -eq 0 ]'
check "docx is a zip" 'unzip -tq "$work/out.docx" >/dev/null'
check "docx carries the title" '[[ "$(unzip -p "$work/out.docx" docProps/core.xml)" == *"<dc:title>我的文档</dc:title>"* ]]'
"$tool" docx "$work/doc.json" "$work/untitled.docx"
check "docx default title" '[[ "$(unzip -p "$work/untitled.docx" docProps/core.xml)" == *"<dc:title>未命名</dc:title>"* ]]'

# A bad payload: exit 1 with the decoding error, and an existing OUT untouched.
echo '{"blocks":[{"type":"heading","level":"2"}]}' >"$work/bad.json"
echo keep >"$work/existing.docx"
err=$("$tool" docx "$work/bad.json" "$work/existing.docx" 2>&1); status=$?
check "bad docx payload exits 1 (got $status)" '[ $status -eq 1 ]'
check "bad docx payload names the key: $err" '[[ "$err" == *"blocks[0].level"* ]]'
check "existing file untouched" '[ "$(cat "$work/existing.docx")" = keep ]'
echo '{"blocks":[' >"$work/broken.json"
"$tool" docx "$work/broken.json" "$work/x.docx" 2>/dev/null; status=$?
check "malformed JSON exits 1" '[ $status -eq 1 ] && [ ! -e "$work/x.docx" ]'
"$tool" docx "$work/missing.json" "$work/x.docx" 2>/dev/null; status=$?
check "missing payload file exits 1" '[ $status -eq 1 ]'
"$tool" docx "$work/doc.json" 2>/dev/null; status=$?
check "docx usage exits 2" '[ $status -eq 2 ]'
"$tool" docx "$work/doc.json" "$work/x.docx" --title 2>/dev/null; status=$?
check "docx --title without value exits 2" '[ $status -eq 2 ]'
"$tool" docx "$work/doc.json" "$work/no/such/dir/x.docx" 2>/dev/null; status=$?
check "unwritable OUT exits 1" '[ $status -eq 1 ]'

cat >"$work/book.json" <<'JSON'
{"title":"书","language":"zh-CN","author":"我",
 "chapters":[{"id":"c1","title":"一","body":"<h1 id=\"a\">一</h1><p>文</p>"}],
 "toc":[{"level":1,"title":"一","src":"c1.xhtml#a"}]}
JSON
"$tool" epub "$work/book.json" "$work/out.epub"; status=$?
check "epub exits 0" '[ $status -eq 0 ]'
check "epub starts with the mimetype entry" '[ "$(head -c 58 "$work/out.epub" | tail -c 28)" = "mimetypeapplication/epub+zip" ]'
check "epub chapter present" '[[ "$(unzip -l "$work/out.epub")" == *OEBPS/c1.xhtml* ]]'
echo '{"title":"书","language":"zh-CN","author":"我","chapters":[]}' >"$work/notoc.json"
err=$("$tool" epub "$work/notoc.json" "$work/bad.epub" 2>&1); status=$?
check "epub without toc exits 1" '[ $status -eq 1 ] && [ ! -e "$work/bad.epub" ]'
check "epub error names toc: $err" '[[ "$err" == *toc* ]]'
"$tool" epub "$work/book.json" 2>/dev/null; status=$?
check "epub usage exits 2" '[ $status -eq 2 ]'

printf 'first' >"$work/a.txt"
printf '' >"$work/empty"
printf 'x=y' >"$work/b=c.txt"
"$tool" zip "$work/out.zip" "z/第二.txt=$work/a.txt" "a.txt=$work/b=c.txt" "empty=$work/empty"; status=$?
check "zip exits 0" '[ $status -eq 0 ]'
order=$(python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print(",".join(i.filename+":"+z.read(i).decode() for i in z.infolist()))' "$work/out.zip")
check "zip keeps the order and contents: $order" '[ "$order" = "z/第二.txt:first,a.txt:x=y,empty:" ]'
"$tool" zip "$work/out2.zip" "a=$work/nope" 2>/dev/null; status=$?
check "zip of a missing file exits 1" '[ $status -eq 1 ] && [ ! -e "$work/out2.zip" ]'
"$tool" zip "$work/out3.zip" "noequals" 2>/dev/null; status=$?
check "zip argument without = exits 2" '[ $status -eq 2 ]'
"$tool" zip "$work/out4.zip" 2>/dev/null; status=$?
check "zip without entries exits 2" '[ $status -eq 2 ]'
check "no temporary files left behind" '[ -z "$(find "$work" -name ".*" -newer "$work/doc.json" -type f)" ]'

[ $fail -eq 0 ] && echo PASS
exit $fail
