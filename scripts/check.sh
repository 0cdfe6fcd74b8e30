#!/usr/bin/env bash
# The checks every change passes before any test runs: C++ and page formatting, the page's lint
# (with its layer rules), TypeScript over every .ts file, and clang-tidy over the C++ sources.
# Runs every check, names each that failed, and exits 1 if any did. scripts/test.sh runs it first.
#
#   scripts/check.sh            everything (clang-tidy needs build/compile_commands.json; it is
#                               configured with the ci preset when missing)
#   CHECK_SKIP_TIDY=1 scripts/check.sh
#                               everything but clang-tidy, the slow part, for a quick look
set -uo pipefail
cd "$(dirname "$0")/.."

failed=()
check() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    failed+=("$name")
  fi
}

# Tracked and new (not ignored) files, so a file not yet added is checked too.
sources() { git ls-files -z --cached --others --exclude-standard -- "$@"; }

cpp_format() { sources '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror; }

# Only files in the compilation database can be analysed; the Windows files are compiled on
# Windows only and are left to its build.
cpp_tidy() {
  if [ ! -f build/compile_commands.json ]; then
    cmake --preset ci >/dev/null || return 1
  fi
  # Only sources the compilation database holds: Windows-only files (and their tests) are
  # compiled by the Windows build alone, and the WebAssembly module by its own.
  local files
  files=$(sources '*.cpp' | tr '\0' '\n' | sed "s|^|$PWD/|" |
    grep -F -x -f <(python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])): print(entry["file"])' build/compile_commands.json))
  local log
  log=$(mktemp)
  # shellcheck disable=SC2086
  run-clang-tidy -quiet -p build -j "$(nproc)" $files >"$log" 2>&1
  local status=$?
  # Show the findings only (the runner also prints every command line it ran).
  grep -E 'warning:|error:' -A3 "$log" | grep -v '^clang-tidy' || true
  rm -f "$log"
  return $status
}

# Run on its own in a checkout without the page's packages, it installs them as the test command
# does.
if [ ! -x node_modules/.bin/prettier ] || [ ! -x node_modules/.bin/eslint ]; then
  ./scripts/deps.sh >/dev/null || failed+=("dependencies")
fi

# The page's types include the core module's declarations, which its build writes.
if [ ! -f ui/src/core/generated/crovin_core.d.mts ]; then
  npm run build:wasm >/dev/null || failed+=("core module build")
fi

check "clang-format" cpp_format
check "prettier" npx prettier --check --log-level warn .
check "eslint" npx eslint --max-warnings=0 .
check "tsc (page)" npx tsc -p ui --noEmit
check "tsc (tests, scripts, benchmarks)" npx tsc -p tsconfig.json
if [ "${CHECK_SKIP_TIDY:-0}" != 1 ]; then
  check "clang-tidy" cpp_tidy
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'check failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all checks passed"
