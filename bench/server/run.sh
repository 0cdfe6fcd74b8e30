#!/usr/bin/env bash
# Benchmarks of crovin-server: makes a 10-minute clip of flite speech with pauses (cached in
# the build folder) and prints transcription speed and silence-analysis cost side by side.
#   bench/server/run.sh [BUILD_DIR]     (default: build; needs crovin-server-bench built there)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
bench="$build/bin/crovin-server-bench"
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target crovin-server-bench)" >&2; exit 1; }

work="$build/bench-server"
clip="$work/ten-minutes.mp4"
mkdir -p "$work"
if [ ! -f "$clip" ]; then
  # About 20 s of speech and 1.5 s of silence, repeated to 600 s; a small moving picture.
  flite -t "Welcome back to the channel. Today I will show you how to plant a small garden. \
First we dig the soil, then we water the seeds every morning, and after a few weeks the first \
green leaves come up. Keep the soil moist but never wet, and give the plants plenty of light." \
    -o "$work/speech.wav"
  ffmpeg -hide_banner -loglevel error -y -i "$work/speech.wav" -af "apad=pad_dur=1.5" \
    -ar 44100 -ac 1 "$work/unit.wav"
  ffmpeg -hide_banner -loglevel error -y -stream_loop -1 -i "$work/unit.wav" \
    -f lavfi -i "testsrc2=size=640x360:rate=25" -t 600 \
    -c:v libx264 -preset ultrafast -c:a aac -b:a 128k "$clip"
fi
"$bench" "$clip"
