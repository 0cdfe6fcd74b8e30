#!/usr/bin/env python3
"""Host overhead of a render: the same FFmpeg argument list run through `run_plan` in the
headless bridge (`crovin --bridge-stdio`, until render-done) and by plain ffmpeg, interleaved,
several runs. Prints each pair and the median ratio bridge / plain (goal: <= 1.02).

Usage: python3 bench/host/host_overhead.py [--bin DIR] [--runs N] [--seconds S]
DIR defaults to $CROVIN_BIN_DIR or build/bin.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def make_source(folder, seconds):
    path = os.path.join(folder, "source.mp4")
    subprocess.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-y",
         "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=30:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", path],
        check=True)
    return path


def render_args(source, output, seconds):
    # The shape the editor compiles: one input, a filter graph, H.264 + AAC, progress on stdout.
    half = seconds / 2
    graph = (f"[0:v]trim=start=0.000:end={half:.3f},setpts=PTS-STARTPTS,scale=960:540[v0];"
             f"[0:a]atrim=start=0.000:end={half:.3f},asetpts=PTS-STARTPTS[a0];"
             f"[0:v]trim=start={half:.3f}:end={seconds:.3f},setpts=PTS-STARTPTS,scale=960:540[v1];"
             f"[0:a]atrim=start={half:.3f}:end={seconds:.3f},asetpts=PTS-STARTPTS[a1];"
             "[v0][a0][v1][a1]concat=n=2:v=1:a=1[ov][oa]")
    return ["-hide_banner", "-nostdin", "-y", "-i", source, "-filter_complex", graph,
            "-map", "[ov]", "-map", "[oa]", "-c:v", "libx264", "-crf", "23", "-preset", "veryfast",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
            "-progress", "pipe:1", output]


def time_plain(args):
    start = time.perf_counter()
    subprocess.run(["ffmpeg"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def time_bridge(app, args, total_ms):
    request = json.dumps({"id": 1, "cmd": "run_plan",
                          "args": {"args": args, "totalMs": total_ms}}) + "\n"
    start = time.perf_counter()
    done = subprocess.run([app, "--bridge-stdio"], input=request.encode(),
                          stdout=subprocess.PIPE, check=True)
    elapsed = time.perf_counter() - start
    last = json.loads(done.stdout.decode().strip().splitlines()[-1])
    if last.get("event") != "render-done":
        sys.exit(f"bridge render failed: {last}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.environ.get("CROVIN_BIN_DIR", "build/bin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=8)
    options = parser.parse_args()
    app = os.path.join(options.bin, "crovin")
    if not os.access(app, os.X_OK):
        sys.exit(f"{app} not found: build first (cmake --build build)")
    with tempfile.TemporaryDirectory(prefix="crovin-bench-") as folder:
        source = make_source(folder, options.seconds)
        args = render_args(source, os.path.join(folder, "out.mp4"), options.seconds)
        time_plain(args)  # warm the caches once
        ratios = []
        for run in range(options.runs):
            # Alternate which goes first so drift in machine load falls on both sides.
            if run % 2 == 0:
                bridge = time_bridge(app, args, options.seconds * 1000)
                plain = time_plain(args)
            else:
                plain = time_plain(args)
                bridge = time_bridge(app, args, options.seconds * 1000)
            ratios.append(bridge / plain)
            print(f"run {run + 1}: bridge {bridge:.3f} s, plain ffmpeg {plain:.3f} s, "
                  f"ratio {bridge / plain:.3f}")
        print(f"host overhead: median ratio {statistics.median(ratios):.3f} "
              f"over {options.runs} runs (goal <= 1.02)")


if __name__ == "__main__":
    main()
