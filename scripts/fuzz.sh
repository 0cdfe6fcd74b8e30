#!/usr/bin/env bash
# Runs fuzz targets under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh TARGET SECONDS     one target, e.g. scripts/fuzz.sh render_request_fuzz 60
#   scripts/fuzz.sh all SECONDS        every target in turn, SECONDS each
#   scripts/fuzz.sh list               the targets
# Starts from the stored corpus (fuzz/corpus/TARGET, read only) and keeps what it finds in
# build-fuzz/corpus/TARGET; a crashing input lands in build-fuzz/findings/. To keep a finding
# as a regression case, copy it into fuzz/corpus/TARGET once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { sed -n 's/^ *crovin_fuzz_target(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt; }

if [ "${1:-}" = list ]; then
  targets
  exit 0
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS   (scripts/fuzz.sh list names the targets)" >&2
  exit 2
fi
if [ "$1" = all ]; then
  mapfile -t chosen < <(targets)
else
  targets | grep -qx -- "$1" || { echo "no fuzz target named $1 (see scripts/fuzz.sh list)" >&2; exit 2; }
  chosen=("$1")
fi

export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${chosen[@]}"

mkdir -p build-fuzz/findings
failed=()
for target in "${chosen[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== $target for $2 s"
  "build-fuzz/bin/$target" -max_total_time="$2" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" \
    "build-fuzz/corpus/$target" "fuzz/corpus/$target" || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "findings in: ${failed[*]} (inputs in build-fuzz/findings/)" >&2
  exit 1
fi
