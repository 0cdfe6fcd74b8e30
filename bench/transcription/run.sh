#!/usr/bin/env bash
# Word error rate, speed and word-time error of the service's transcriber for each decoder
# setting and way of cutting tried, on pocketsphinx-testdata's read speech placed with 1-2 s
# pauses and room noise (about 54 s of audio). One line per setting.
#   bench/transcription/run.sh [BUILD_DIR] [--quick]
# --quick runs only the service's own settings. Each recording heard alone (the reference for
# word times) is kept in /tmp per decoder setting, so later runs skip it. "speed" is realtime over wall time on this
# machine as it is; "CPU-s per audio-s" does not depend on other load.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
bench="$build/bin/crovin-transcription-bench"
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target crovin-transcription-bench)" >&2; exit 1; }

run() { nice "$bench" "$@"; }
run --label "service settings"
[ "${2:-}" = "--quick" ] && exit 0
run --label "old: remove_silence yes" --settings "-remove_silence yes"
run --label "old speed flags" --settings "-remove_silence no -fwdflat no -maxhmmpf 3000 -maxwpf 10 -pl_window 5"
run --label "single pass (-fwdflat no)" --settings "-remove_silence no -fwdflat no"
run --label "wider beams" --settings "-remove_silence no -beam 1e-60 -wbeam 1e-50 -pbeam 1e-60"
run --label "frame skip (-ds 2)" --settings "-remove_silence no -ds 2"
run --label "pieces of 20 s" --chunk 20
run --label "pieces of 30 s" --chunk 30
run --label "pieces of 60 s" --chunk 60
run --label "even 20 s pieces" --chunk 20 --even
run --label "even 10 s pieces" --chunk 10 --even
run --label "one worker" --workers 1
run --label "editor's MP3 upload" --mp3
