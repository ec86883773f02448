#!/usr/bin/env bash
# Runs a command inside the test session: a Secret Service keyring on the
# current D-Bus session and a virtual X display. Meant to run under
# dbus-run-session, which ends the bus (and the keyring) afterwards.
set -euo pipefail

if command -v gnome-keyring-daemon >/dev/null; then
  # An empty password unlocks the login keyring for the tests.
  eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi

export WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
