#!/usr/bin/env bash
# Installs what is missing, builds Quenza and runs it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
exec "$here/build/src/quenza" "$@"
