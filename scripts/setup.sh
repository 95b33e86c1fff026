#!/usr/bin/env bash
# Installs what building and testing Kestro needs on Debian 12, then the page
# dependencies from web/package-lock.json. Safe to run again: it only installs
# what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev libadwaita-1-dev libsoup-3.0-dev libpoppler-glib-dev
  libicu-dev libuchardet-dev nlohmann-json3-dev zlib1g-dev libxml2-dev libpcre2-dev
  libsqlite3-dev libzstd-dev
  # TLS for the update checks (libsoup loads it as a GIO module)
  glib-networking
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fonts so pages and exports never show empty boxes for CJK text
  fonts-noto-cjk
  # dictionaries for the editor's spell checking (WebKit asks enchant-2, which reads hunspell's)
  hunspell-en-us
  # a translated desktop for the export checks (zh_CN.UTF-8)
  locales-all
  # headless runs and the tests' outside tools
  xvfb xauth xdotool imagemagick dbus dbus-x11 libglib2.0-bin zsh unzip poppler-utils libxml2-utils python3 python3-docx time
  # the accessibility bus and a client to read the widget tree through it
  at-spi2-core python3-gi gir1.2-atspi-2.0
  # a headless Wayland compositor, its keyboard, clipboard and screenshot tools
  sway wtype wl-clipboard grim
  # real input methods: IBus with its pinyin and Hangul engines, fcitx5 with its
  # Chinese add-ons, each with its GTK 4 module
  ibus ibus-libpinyin ibus-hangul ibus-anthy ibus-gtk4 fcitx5 fcitx5-chinese-addons fcitx5-frontend-gtk4
  epubcheck pandoc libreoffice-writer-nogui
  # the package and its validators
  desktop-file-utils appstream lintian
  # a desktop whose light/dark preference is flipped under the running program
  # (the settings portal with its GTK backend reading GNOME's color-scheme)
  xdg-desktop-portal xdg-desktop-portal-gtk gsettings-desktop-schemas
  # other programs saving a watched file
  vim git
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (a newer release); only ask Debian
# for it when there is none.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$here/web"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
