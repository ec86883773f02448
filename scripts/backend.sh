#!/usr/bin/env bash
# Starts Quenza's local cloud backend: a private PostgreSQL cluster with the
# project's schema and the local server on 127.0.0.1 (port 54321 unless
# --port is given). Prints the URL and the publishable key, and runs until
# stopped (Ctrl-C or SIGTERM stops the server and the cluster).
#
#   bash scripts/backend.sh [--data-dir DIR] [--port N] [--env-file FILE]
#
#   --data-dir DIR   keep the database, the stored images and the keys in DIR
#                    (readable by you only) and reuse them next time, also
#                    after a kill -9 (default: a temporary folder, removed at
#                    exit). The database listens on no port: only the
#                    server reaches it, through a private socket.
#   --env-file FILE  once the server answers, write QUENZA_SUPABASE_URL and
#                    QUENZA_SUPABASE_ANON_KEY lines to FILE for the app
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here/backend"

if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

# Node 20 reads "--env-file" as its own option wherever it appears, so that
# one travels to the server as an environment variable.
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --env-file) [ $# -ge 2 ] || { echo "backend: --env-file needs a file" >&2; exit 2; }
                export QUENZA_BACKEND_ENV_FILE="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

exec node --import tsx local/src/main.ts ${args[@]+"${args[@]}"}
