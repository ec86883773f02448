#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the front
# end's unit tests, the cloud backend's tests (each starts its own private
# database and server on loopback), then the native unit tests and the
# end-to-end tests of the real app, under a virtual X display and a D-Bus
# session with a keyring that this script starts and stops.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup.sh

echo "== native layers: every include goes down"
python3 tools/check_layers.py

echo "== migrations: a shipped migration is never edited"
python3 tools/check_migrations_test.py
python3 tools/check_migrations.py

bash scripts/build.sh

echo "== front end: layers"
python3 tools/frontend_layers_test.py
python3 tools/frontend_layers.py

echo "== front end: no component file over 300 lines of code"
python3 tools/component_size_test.py
python3 tools/component_size.py

echo "== front end: type check and unit tests"
(cd frontend && npm run --silent typecheck && npm test --silent)

echo "== backend: type check, database tests (pgTAP) and server tests"
(cd backend && npm run --silent typecheck && bash supabase/tests/run.sh && npm test --silent)

echo "== native unit tests and end-to-end tests"
jobs="$(nproc 2>/dev/null || echo 4)"
dbus-run-session -- bash scripts/test-session.sh \
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The native unit tests once more, built with both sanitizers into a folder
# of their own: a memory fault or undefined behaviour that happens to pass in
# the normal build stops its test here. Only the unit-test programs are
# built (no front end, no benchmarks); the end-to-end and cloud tests ran on
# the normal build above. Any report fails the run.
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [ ! -f build-asan/build.ninja ]; then
  launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENZA_SANITIZE=ON \
    -DQUENZA_BUILD_FRONTEND=OFF -DQUENZA_BUILD_BENCH=OFF "${launcher[@]}"
fi
cmake --build build-asan --target quenza_tests quenza_display_tests
dbus-run-session -- bash scripts/test-session.sh \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" \
    -LE 'e2e|cloud' -E '^tools\.'
