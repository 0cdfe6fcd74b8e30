#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
# Safe to run again: apt-get and npm ci skip what is already in place.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  nlohmann-json3-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg
  emscripten
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libssl-dev
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev pocketsphinx-testdata flite
  chromium
  hyperfine python3
  debootstrap desktop-file-utils appstream
  clang libclang-rt-14-dev
  clang-format clang-tidy
)

# Node.js 20 and npm come with the machine image here; take Debian's only when absent.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Browsers are never downloaded by npm: tests use Debian's chromium.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if [ -f package-lock.json ]; then
  # A partial install (one cut short) has the lock's copy but not the tools the scripts run.
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ] ||
    [ ! -x node_modules/.bin/prettier ] || [ ! -x node_modules/.bin/eslint ]; then
    npm ci --no-audit --no-fund
  fi
fi
