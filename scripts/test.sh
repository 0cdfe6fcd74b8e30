#!/usr/bin/env bash
# Checks formatting, lint and types first (scripts/check.sh), then builds everything and
# runs every test: C++ (CTest), on request the same C++
# tests under ASan and UBSan, the page's and the service's tests (Vitest), then the page in
# chromium and the desktop window under Xvfb, then the Debian package installed
# into a clean Debian 12 root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/check.sh
./scripts/build.sh
ctest --preset ci --parallel "$(nproc)"
# With CROVIN_SANITIZERS=1, the C++ tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (every fuzz corpus included): a second build of every C++ target.
if [ "${CROVIN_SANITIZERS:-0}" = 1 ]; then
  cmake --preset asan
  cmake --build --preset asan --parallel "$(nproc)"
  ctest --preset asan --parallel "$(nproc)"
fi
npx vitest run
npx vitest run --config vitest.e2e.config.ts
./scripts/test-package.sh
echo "all tests passed"
