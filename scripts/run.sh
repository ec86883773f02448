#!/usr/bin/env bash
# Installs what is missing, builds Quenza and runs it.
#
#   scripts/run.sh [app arguments...]
#   scripts/run.sh --local-cloud [app arguments...]
#
# With --local-cloud it also starts the local backend (scripts/backend.sh),
# keeping its state in $QUENZA_LOCAL_CLOUD_DIR (default
# ~/.local/share/quenza-local-cloud) so accounts and boards survive restarts,
# points the app at it and stops it when the app exits.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
local_cloud=0
if [ "${1:-}" = "--local-cloud" ]; then
  local_cloud=1
  shift
fi
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
app="$here/build/src/quenza"
[ "$local_cloud" = 1 ] || exec "$app" "$@"

state="${QUENZA_LOCAL_CLOUD_DIR:-$HOME/.local/share/quenza-local-cloud}"
mkdir -p "$state"
env_file="$(mktemp)"
bash "$here/scripts/backend.sh" --data-dir "$state" --env-file "$env_file" &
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
