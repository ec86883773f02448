#!/usr/bin/env bash
# Runs a command inside the test session: a Secret Service keyring on the
# current D-Bus session and a virtual X display. Meant to run under
# dbus-run-session, which ends the bus (and the keyring) afterwards.
set -euo pipefail

if command -v gnome-keyring-daemon >/dev/null; then
  # A fresh login keyring of the session's own, in a folder of its own (the
  # daemon refuses to create one with an empty password, and a keyring left
  # in the user's folder by another run could hold another password).
  keyring_home="$(mktemp -d "${TMPDIR:-/tmp}/quenza-keyring.XXXXXX")"
  eval "$(printf 'quenza-test' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi

export WEBKIT_DISABLE_DMABUF_RENDERER=1
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
