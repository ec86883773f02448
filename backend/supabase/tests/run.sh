#!/usr/bin/env bash
# The database tests (pgTAP) against their own private cluster.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec npx --no-install tsx supabase/tests/run.ts "$@"
