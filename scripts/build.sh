#!/usr/bin/env bash
# Builds everything: the core as WebAssembly, the page, then every native
# program (the page is embedded in the app, so it comes first).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
npm run build
cmake --preset ci
cmake --build --preset ci --parallel "$(nproc)"
