#!/usr/bin/env bash
# Builds everything and runs every test: C++ (CTest), the page's and the
# service's tests (Vitest), then the page in chromium and the desktop window
# under Xvfb, then the Debian package installed into a clean Debian 12 root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --preset ci --parallel "$(nproc)"
npx vitest run
npx vitest run --config vitest.e2e.config.ts
./scripts/test-package.sh
echo "all tests passed"
