#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks what is in it:
# the binaries, the pages, the desktop entry, the icon, the AppStream data and
# the manual pages, the declared dependencies, and the validators' verdicts.
set -euo pipefail
build=$1
command -v cpack >/dev/null && command -v dpkg-deb >/dev/null || { echo "SKIP: cpack or dpkg-deb missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/kestro_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { ls "$work"; fail "no kestro_VERSION_amd64.deb"; }
dpkg-deb --info "$deb" > "$work/info.txt"
dpkg-deb --contents "$deb" > "$work/contents.txt"
for path in ./usr/bin/kestro ./usr/bin/kestro-tool ./usr/share/kestro/web/index.html ./usr/share/kestro/web/terminal.html \
            ./usr/share/applications/io.github.kestro.Kestro.desktop \
            ./usr/share/icons/hicolor/scalable/apps/io.github.kestro.Kestro.svg \
            ./usr/share/metainfo/io.github.kestro.Kestro.metainfo.xml \
            ./usr/share/man/man1/kestro.1.gz ./usr/share/man/man1/kestro-tool.1.gz \
            ./usr/share/doc/kestro/copyright ./usr/share/doc/kestro/changelog.gz; do
  grep -q " $path\$" "$work/contents.txt" || fail "package lacks $path"
done
depends=$(sed -n 's/^ Depends: //p' "$work/info.txt")
for dep in libgtk-4-1 libwebkitgtk-6.0-4 fonts-noto-cjk glib-networking; do
  echo "$depends" | grep -q "$dep" || fail "Depends lacks $dep: $depends"
done
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/root/usr/share/applications/io.github.kestro.Kestro.desktop" || fail "desktop entry"
fi
grep -q '^MimeType=.*text/markdown' "$work/root/usr/share/applications/io.github.kestro.Kestro.desktop" || fail "no Markdown MIME type"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/io.github.kestro.Kestro.metainfo.xml" || fail "AppStream data"
fi
"$work/root/usr/bin/kestro-tool" > /dev/null 2>&1 || [ $? -le 2 ] || fail "kestro-tool does not run"
"$work/root/usr/bin/kestro" --version | grep -q '^Kestro ' || fail "kestro --version"
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" > "$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  grep -q '^E: ' "$work/lintian.txt" && fail "lintian reports errors"
fi
echo PASS
