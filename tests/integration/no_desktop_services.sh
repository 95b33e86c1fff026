#!/usr/bin/env bash
# A bare session: a D-Bus session bus that can start nothing, so there is no
# settings portal and no accessibility bus. The program still starts, its page
# gets ready and it quits cleanly, with one log line for each missing service
# and no warning of the toolkit's own.
set -euo pipefail
kestro=$1
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "SKIP: no display"; exit 77
fi
command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session missing"; exit 77; }

if [ -z "${KESTRO_BARE_BUS:-}" ]; then
  bare=$(mktemp -d)
  trap 'rm -rf "$bare"' EXIT
  mkdir "$bare/services"
  cat > "$bare/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$bare</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$bare/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  status=0
  env -u ADW_DISABLE_PORTAL -u GTK_A11Y -u AT_SPI_BUS_ADDRESS -u DBUS_SESSION_BUS_ADDRESS KESTRO_BARE_BUS=1 \
    dbus-run-session --config-file="$bare/session.conf" -- "$0" "$@" || status=$?
  exit $status
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data KESTRO_TEST_QUIT_WHEN_READY=1
out=$home/out.txt
set +e
timeout 90 "$kestro" > "$out" 2>&1
status=$?
set -e
cat "$out"
[ $status -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
grep -q '^ready$' "$out" || { echo "FAIL: the page never posted ready"; exit 1; }
[ "$(grep -c '\[appearance\] 没有设置门户' "$out")" -eq 1 ] || { echo "FAIL: not one line about the missing portal"; exit 1; }
[ "$(grep -c '\[a11y\] 没有无障碍总线' "$out")" -eq 1 ] || { echo "FAIL: not one line about the missing accessibility bus"; exit 1; }
if grep -qi 'accessibility bus\|Gtk-WARNING\|Adwaita-WARNING' "$out"; then
  echo "FAIL: the toolkit warned on its own"; exit 1
fi
echo "PASS"
