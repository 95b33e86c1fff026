#!/usr/bin/env bash
# kestro-tool read and encode from the outside: output forms, exit statuses and
# error texts, and bytes that round-trip through both.
set -euo pipefail
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# read: one JSON object with the detected encoding and the text
check_read() {  # FILE ENCODING PHRASE
  "$tool" read "$1" > "$work/out.json" || fail "read $1 exited $?"
  python3 - "$work/out.json" "$2" "$3" <<'PY' || fail "read $1"
import json, sys
obj = json.load(open(sys.argv[1], encoding="utf-8"))
assert set(obj) == {"encoding", "text"}, obj.keys()
assert obj["encoding"] == sys.argv[2], obj["encoding"]
assert sys.argv[3] in obj["text"], obj["text"][:80]
PY
}
check_read "$fixtures/encodings/ja-coreutils.sjis" shift_jis "16 進数"
check_read "$fixtures/encodings/ko-coreutils.euckr" euc-kr "접두사"
check_read "$fixtures/encodings/zhtw-coreutils.big5" big5 "十六進位數"
check_read "$fixtures/encodings/zhcn-coreutils.gb18030" gb18030 "十六进制数"
check_read "$fixtures/encodings/fr-coreutils.latin1" latin1 "hexadécimal"
printf 'tab\there "quoted" \\ back\001\n' > "$work/escapes.md"
check_read "$work/escapes.md" utf-8 $'tab\there "quoted" \\ back\001\n'

# failures: the description alone on standard error, status 1, nothing on stdout
check_error() {  # FILE MESSAGE
  set +e
  "$tool" read "$1" > "$work/out" 2> "$work/err"
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "read $1 exited $status"
  [ ! -s "$work/out" ] || fail "read $1 printed on stdout"
  [ "$(cat "$work/err")" = "$2" ] || fail "read $1 said '$(cat "$work/err")'"
}
printf 'a\0b' > "$work/a.bin"
check_error "$work/a.bin" "a.bin疑似二进制（含不可显示的 NUL 字节），无法以文本打开"
truncate -s 20971521 "$work/big.txt"
check_error "$work/big.txt" "文件过大（20.0 MB，上限 20 MB），请拆分后打开"
check_error "$work/missing.md" "No such file or directory"

# usage errors: status 2 and one usage line
for args in "read" "read a b" "encode" "encode a b"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $args < /dev/null > /dev/null 2> "$work/err"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args' exited $status"
  [ "$(wc -l < "$work/err")" -eq 1 ] || fail "'$args' usage is not one line"
  grep -q '^用法: kestro-tool' "$work/err" || fail "'$args' printed no usage line"
done

# encode: the bytes a save would write, and back again through read
[ "$(printf '中文' | "$tool" encode gbk | od -An -tx1 | tr -d ' \n')" = "d6d0cec4" ] || fail "encode gbk"
[ "$(printf '5 €' | "$tool" encode latin1 | od -An -tx1 | tr -d ' \n')" = "3520e282ac" ] || fail "encode latin1 fallback"
[ "$(printf 'h' | "$tool" encode utf-16le | od -An -tx1 | tr -d ' \n')" = "fffe6800" ] || fail "encode utf-16le"
printf '設定ファイルを保存しました。' | "$tool" encode shift_jis > "$work/ja.txt"
check_read "$work/ja.txt" shift_jis "設定ファイルを保存しました。"
echo "ok"
