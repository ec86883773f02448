#!/usr/bin/env bash
# Installs everything Quenza needs to build, run and test on Debian 12.
# Safe to run again: apt and npm skip what is already there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libcairo2-dev
  libx11-dev libxext-dev libdbus-1-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libcurl4-openssl-dev libssl-dev libvips-dev zlib1g-dev libsecret-1-dev libre2-dev libbrotli-dev libsodium-dev libjemalloc-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  chromium imagemagick python3 libvips-tools xclip minisign
  postgresql-15 postgresql-15-wal2json postgresql-15-pgtap postgresql-15-cron libtap-parser-sourcehandler-pgtap-perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v node >/dev/null || { echo "setup: Node.js 20 or newer is required (node not found)" >&2; exit 1; }

if [ ! -d "$here/frontend/node_modules" ] || [ "$here/frontend/package-lock.json" -nt "$here/frontend/node_modules/.package-lock.json" ]; then
  (cd "$here/frontend" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The local cloud backend (scripts/backend.sh) and its tests.
if [ ! -d "$here/backend/node_modules" ] || [ "$here/backend/package-lock.json" -nt "$here/backend/node_modules/.package-lock.json" ]; then
  (cd "$here/backend" && npm ci --no-audit --no-fund --loglevel=error)
fi
