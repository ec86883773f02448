#!/usr/bin/env bash
# Installs what is missing, builds Quenza and runs it.
#
#   scripts/run.sh [app arguments...]
#   scripts/run.sh --local-cloud [app arguments...]
#
# With --local-cloud it also starts the local backend (scripts/backend.sh),
# keeping its state in $QUENZA_LOCAL_CLOUD_DIR (default
# ~/.local/share/quenza-local-cloud, readable by you only) so accounts and
# boards survive restarts, on port $QUENZA_LOCAL_CLOUD_PORT (default 54321),
# points the app at it and stops it when the app exits. It works as root too,
# with the state in root's private home.
#
# QUENZA_APP=PROGRAM runs PROGRAM in place of Quenza, without installing or
# building anything (how the tests drive --local-cloud).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
local_cloud=0
if [ "${1:-}" = "--local-cloud" ]; then
  local_cloud=1
  shift
fi
if [ -n "${QUENZA_APP:-}" ]; then
  app="$QUENZA_APP"
else
  bash "$here/scripts/setup.sh"
  bash "$here/scripts/build.sh"
  app="$here/build/src/quenza"
fi
[ "$local_cloud" = 1 ] || exec "$app" "$@"

state="${QUENZA_LOCAL_CLOUD_DIR:-$HOME/.local/share/quenza-local-cloud}"
mkdir -p "$state"
env_file="$(mktemp)"
bash "$here/scripts/backend.sh" --data-dir "$state" --port "${QUENZA_LOCAL_CLOUD_PORT:-54321}" --env-file "$env_file" &
backend=$!
cleanup() {
  kill "$backend" 2>/dev/null || true
  wait "$backend" 2>/dev/null || true
  rm -f "$env_file"
}
trap cleanup EXIT INT TERM
# The backend writes the settings once it answers.
for _ in $(seq 1 600); do
  [ -s "$env_file" ] && break
  kill -0 "$backend" 2>/dev/null || { echo "run: the local backend did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$env_file" ] || { echo "run: the local backend did not answer within 60 s" >&2; exit 1; }
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
echo "run: Quenza uses the local backend at $QUENZA_SUPABASE_URL"
"$app" "$@"
