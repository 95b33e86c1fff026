# Sourced first by the tests that read the accessibility bus or start a bus
# service of their own (with "$@"): the bus of a shared session belongs to
# whichever display started it and may be gone by now, and a service started
# there would be met by other tests' programs; so the test runs again in a
# session bus and runtime folder of its own.
if [ -z "${KESTRO_OWN_A11Y_SESSION:-}" ]; then
  KESTRO_OWN_A11Y_SESSION=1 XDG_RUNTIME_DIR=$(mktemp -d) && export KESTRO_OWN_A11Y_SESSION XDG_RUNTIME_DIR
  chmod 700 "$XDG_RUNTIME_DIR"
  exec dbus-run-session -- "$0" "$@"
fi
