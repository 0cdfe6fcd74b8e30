#!/usr/bin/env python3
"""Cost of an export as the edit gets finer: the render engine (`crovin-render render`) side by
side with the single FFmpeg command (`crovin-render compile`, then ffmpeg with those arguments).

Two 10-minute 1080p30 H.264+AAC sources are generated once and cached (under $XDG_CACHE_HOME,
or ~/.cache, in crovin-bench/render): one with a keyframe every 2 s (as phones and screen
recorders write them) and one with x264's default spacing of 250 frames (8.3 s). Each case keeps
2 minutes of a source as N equal stretches spread evenly over it, with or without a crossfade at
every boundary, and prints:
  - CPU seconds of each run (user + system of the program and every process it waited for)
    divided by the limit: the CPU seconds of rendering, with the same settings, a copy of the
    source from which the cut stretches were removed beforehand (so only the kept frames are
    decoded and encoded);
  - the same CPU divided by the limit rendered with one thread for each decoder, the filter
    graph and the encoder (the engine's runs run so when several run side by side: FFmpeg's own
    threads cost CPU to keep in step);
  - the same CPU divided by the floor: the limit plus the decoding the keyframe spacing forces
    on any renderer. A stretch that starts between keyframes can only be decoded from the
    keyframe at or before its start, or from the end of the previous stretch when a decoder
    goes on through the gap and that is later. The floor adds the CPU of decoding those frames,
    measured with ffmpeg: the decoding runs (each from its keyframe through its stretches, to
    null) minus decoding the kept frames alone (the cut copy, to null);
  - peak memory: the process tree is sampled every 0.1 s and the PSS of all its processes is
    summed (shared library pages are counted once across concurrent FFmpeg runs);
  - for the engine, the CPU of a second export after one stretch's look changed, divided by
    the first export's (both through one fresh piece cache);
  - the output's video and audio length against the planned length.
A run that passes the memory cap or the time cap is killed, with its whole process tree, and
reported as such.

Usage: python3 bench/render/render_bench.py [--bin DIR] [--n 1,10,50,200,1000] [--gop 60,250]
           [--transitions both|on|off] [--short] [--seconds S --kept K] [--quality 1080p|4k]
           [--full-encoder] [--mem-cap-gb 6] [--time-cap SECONDS] [--skip-single]
           [--skip-engine] [--results FILE]
DIR defaults to $CROVIN_BIN_DIR or build/bin. The encoder is the proxy setting (x264 ultrafast,
where decoding dominates the cost) unless --full-encoder asks for the quality's own preset.
--gop picks the sources by keyframe spacing in frames. --short uses a 1-minute source keeping
12 s, for a quick look; --seconds and --kept set both lengths. A 4K quality renders from a
2160p source (`--quality 4k --seconds 60 --kept 30` keeps it short). --results appends one JSON
line per case to FILE.
"""
import argparse
import bisect
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FPS = 30
TRANSITION_MS = 500  # the editor's default transition length
SAMPLE_SECONDS = 0.1


# ---------------------------------------------------------------- source and plans


def cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "crovin-bench", "render")


def nice():
    """Generating is long and nobody waits on it: run it at a lower priority, unless the
    benchmark already runs niced (nice inside nice starves it on a busy machine)."""
    return ["nice"] if os.nice(0) < 10 else []


def source_size(quality):
    return (1920, 1080) if quality == "1080p" else (3840, 2160)


def make_source(folder, seconds, gop, size):
    """testsrc2 with a beep a second, encoded the way a camera file often is: x264 with
    B-frames, CABAC and a keyframe every `gop` frames (250 is x264's default), AAC at
    192 kb/s."""
    width, height = size
    path = os.path.join(folder, f"source-{seconds}s-{height}p{FPS}-g{gop}.mp4")
    if os.path.exists(path):
        return path
    os.makedirs(folder, exist_ok=True)
    print(f"generating the {seconds} s source once into {path} ...", flush=True)
    partial = f"{path}.{os.getpid()}.partial.mp4"
    subprocess.run(
        nice() + ["ffmpeg", "-v", "error", "-nostdin", "-y",
         "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate={FPS}:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency=440:beep_factor=4:duration={seconds}",
         "-c:v", "libx264", "-preset", "veryfast", "-g", str(gop), "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-b:a", "192k", "-shortest", partial],
        check=True)
    os.replace(partial, path)
    return path


def stretches(source_ms, kept_ms, n):
    """N equal stretches (whole milliseconds, as the editor makes them), each centred in its
    N-th of the source."""
    slot = source_ms / n
    length = kept_ms / n
    result = []
    for i in range(n):
        start = round(i * slot + (slot - length) / 2)
        result.append((start, round(start + length)))
    return result


def plan_steps(ranges, with_transitions, graded=None):
    steps = [{"type": "keep", "range": {"mediaAssetId": "source", "startMs": a, "endMs": b}}
             for a, b in ranges]
    if graded is not None:
        a, b = ranges[graded]
        steps.append({"type": "grade", "lut": "warm",
                      "range": {"mediaAssetId": "source", "startMs": a, "endMs": b}})
    if with_transitions:
        # As the editor adds them: one at every boundary, at its output time.
        out = 0
        for a, b in ranges[:-1]:
            out += b - a
            steps.append({"type": "transition", "atMs": out, "kind": "crossfade",
                          "durationMs": TRANSITION_MS})
    return steps


def request(source, output, steps, options, source_seconds, size):
    render = {"preset": "youtube_16_9", "quality": options.quality}
    if not options.full_encoder:
        render["proxy"] = True
    return {"inputPath": source, "outputPath": output,
            "plan": {"id": "bench", "projectId": "desktop", "versionId": "v1",
                     "parentVersionId": None, "steps": steps, "renderPreset": "youtube_16_9",
                     "createdAt": "1970-01-01T00:00:00.000Z"},
            "render": render, "sourceDurationSec": source_seconds,
            "sourceDimensions": {"width": size[0], "height": size[1]}}


def video_bit_rate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=bit_rate", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    return int(out.strip())


def make_cut_copy(source, folder, source_seconds, kept_seconds, n, gop, size):
    """The source with the cut stretches removed beforehand, encoded as the source was: the
    input of the limit. One decoding pass with select; the stretches are evenly spaced, so one
    periodic test picks their frames however many there are (a sum of N ranges overflows
    FFmpeg's expression parser at N=1000). Audio goes in frame-long packets so it follows the
    same stretches to within a frame. The video gets the source's own bit rate: encoded again
    at the source's quality setting it came out 14 % smaller (what the first encode lost is
    not there to encode twice) and 10 % cheaper to decode than the same frames of the source,
    which made the limit too low."""
    path = os.path.join(folder,
                        f"cut-copy-{source_seconds}s-{size[1]}p-g{gop}-n{n}-k{kept_seconds}"
                        "-same-rate.mp4")
    if os.path.exists(path):
        return path
    slot = source_seconds * 1000 / n
    length = kept_seconds * 1000 / n
    first = (slot - length) / 2
    keep = f"gte(t*1000,{first:g})*lt(mod(t*1000-{first:g},{slot:g}),{length:g})"
    partial = f"{path}.{os.getpid()}.partial.mp4"
    subprocess.run(
        nice() + ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source, "-filter_complex",
         f"[0:v]select='{keep}',setpts=N/FRAME_RATE/TB[v];"
         f"[0:a]asetnsamples=n=1600,aselect='{keep}',asetpts=N/SR/TB[a]",
         "-map", "[v]", "-map", "[a]",
         "-c:v", "libx264", "-preset", "veryfast", "-g", str(gop), "-pix_fmt", "yuv420p",
         "-b:v", str(video_bit_rate(source)), "-c:a", "aac", "-b:a", "192k", partial],
        check=True)
    os.replace(partial, path)
    return path


def keyframes_ms(source):
    """The video keyframes' times in ms, read from the packets (no decoding) and cached."""
    path = f"{source}.keyframes.json"
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "packet=pts_time,flags", "-of", "csv=p=0", source],
        capture_output=True, check=True, text=True).stdout
    keys = sorted(round(float(time_) * 1000, 3) for time_, flags, *_ in
                  (line.split(",") for line in out.splitlines() if line)
                  if "K" in flags)
    with open(path, "w") as f:
        json.dump(keys, f)
    return keys


def decoding_runs(ranges, keys):
    """The least decoding any renderer with one decoder at a time must do for these stretches
    (sorted, not overlapping): each stretch is decoded from the keyframe at or before its start,
    or from the end of the previous stretch when the decoder went on through the gap and that
    is later. Returns the runs as (first stretch's start, decoding start, last stretch's end)
    and the forced ms: the frames decoded before each stretch's start that nobody keeps."""
    runs, forced = [], 0.0
    for start, end in ranges:
        key = keys[max(0, bisect.bisect_right(keys, start) - 1)]
        if runs and runs[-1][2] > key:
            forced += start - runs[-1][2]
            runs[-1] = (runs[-1][0], runs[-1][1], end)
        else:
            forced += start - min(key, start)
            runs.append((start, min(key, start), end))
    return runs, forced


def decode_cpu(argv):
    """CPU seconds of one ffmpeg decoding of the video to null."""
    child = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin"] + argv +
                             ["-map", "0:v:0", "-f", "null", "-"], stderr=subprocess.PIPE)
    error = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"decoding for the floor failed: {error.decode(errors='replace').strip()}")
    return usage.ru_utime + usage.ru_stime


def forced_decoding_cpu(source, copy, runs, work):
    """CPU of decoding what the keyframe spacing forces beyond the kept frames: the runs
    (concat entries whose in point makes the demuxer start at the keyframe at or before it,
    each ending after its last stretch) minus the kept frames alone (the cut copy)."""
    listing = os.path.join(work, "runs.txt")
    quoted = source.replace("'", "'\\''")
    with open(listing, "w") as f:
        for first, _, end in runs:
            f.write(f"file '{quoted}'\ninpoint {first / 1000:.3f}\noutpoint {end / 1000:.3f}\n")
    runs_cpu = decode_cpu(["-f", "concat", "-safe", "0", "-i", listing])
    kept_cpu = decode_cpu(["-i", copy])
    return max(0.0, runs_cpu - kept_cpu), runs_cpu, kept_cpu


# ---------------------------------------------------------------- measuring one run


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces; the fields after its closing parenthesis do not.
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_bytes(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


class Run:
    def __init__(self):
        self.cpu = 0.0
        self.wall = 0.0
        self.peak = 0
        self.status = None
        self.killed = None  # why the run was killed, or None
        self.output = ""


def measure(argv, mem_cap, time_cap, env=None):
    """Runs argv in a session of its own; returns CPU, wall time, peak summed PSS, what it
    printed, and whether it was killed at a cap."""
    run = Run()
    start = time.monotonic()
    output = tempfile.TemporaryFile()
    child = subprocess.Popen(argv, stdout=output, stderr=subprocess.PIPE,
                             start_new_session=True, env=env)
    finished = threading.Event()

    def kill_tree(reason):
        if run.killed is None:
            run.killed = reason
        for pid in process_tree(child.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except OSError:
            pass

    def sample():
        while not finished.wait(SAMPLE_SECONDS):
            total = sum(pss_bytes(pid) for pid in process_tree(child.pid))
            run.peak = max(run.peak, total)
            elapsed = time.monotonic() - start
            if total > mem_cap:
                kill_tree(f"killed at {total / 2**30:.1f} GB after {elapsed:.0f} s")
            elif elapsed > time_cap:
                kill_tree(f"killed at the time cap ({time_cap:.0f} s)")

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    error = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    run.wall = time.monotonic() - start
    finished.set()
    sampler.join()
    if run.killed:
        # Whatever the killed program left running (it could not wait for it any more).
        kill_tree(run.killed)
    run.cpu = usage.ru_utime + usage.ru_stime
    run.status = child.returncode
    output.seek(0)
    run.output = output.read().decode(errors="replace")
    output.close()
    if run.killed is None and child.returncode != 0:
        message = error.decode(errors="replace").strip().splitlines()
        run.killed = f"failed ({child.returncode}): {message[-1] if message else ''}"
    return run


def stream_lengths(path):
    """Video and audio length in ms from the decoded streams (not the container's claim)."""
    try:
        out = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration",
             "-of", "json", path], capture_output=True, check=True, text=True).stdout
    except (subprocess.CalledProcessError, FileNotFoundError):
        return None
    lengths = {}
    for stream in json.loads(out).get("streams", []):
        if "duration" in stream:
            lengths[stream["codec_type"]] = float(stream["duration"]) * 1000
    return lengths


# ---------------------------------------------------------------- the cases


def one_thread(args):
    """The same command with one thread for each decoder, the filter graph and the encoder."""
    out = ["-filter_complex_threads", "1"]
    for arg in args[:-1]:
        if arg == "-i":
            out += ["-threads", "1"]
        out.append(arg)
    return out + ["-threads", "1", args[-1]]


def render_single(tools, req, folder, options, threads_one=False):
    req_path = os.path.join(folder, "single.json")
    with open(req_path, "w") as f:
        json.dump(req, f)
    compiled = subprocess.run([tools["render"], "compile", req_path], capture_output=True,
                              check=True, text=True).stdout
    args = json.loads(compiled)["args"]
    if threads_one:
        args = one_thread(args)
    if "-filter_complex" in args:
        # At N=1000 the graph is longer than one argument may be (128 KiB on Linux): hand the
        # same graph over in a file.
        at = args.index("-filter_complex")
        script = os.path.join(folder, "single.filter")
        with open(script, "w") as f:
            f.write(args[at + 1])
        args = args[:at] + ["-filter_complex_script", script] + args[at + 2:]
    return measure(["ffmpeg"] + args, options.mem_cap, options.time_cap)


def render_engine(tools, req, folder, options, cache_home):
    req_path = os.path.join(folder, "engine.json")
    with open(req_path, "w") as f:
        json.dump(req, f)
    env = dict(os.environ, XDG_CACHE_HOME=cache_home)
    return measure([tools["render"], "render", req_path], options.mem_cap, options.time_cap, env)


def planned_ms(ranges, with_transitions, engine_output=None):
    """The planned output length. The single command pays for each transition with material
    past the cut, so its output is as long as the stretches; the engine overlaps kept frames,
    so each transition takes its length (shortened to fit, as its notes say) out of it."""
    total = sum(b - a for a, b in ranges)
    if not with_transitions or engine_output is None:
        return total
    lengths = {}
    out = 0
    for a, b in ranges[:-1]:
        out += b - a
        lengths[f"{out / 1000:.3f}"] = TRANSITION_MS
    for at, left_out, shortened in re.findall(
            r"note: the transition at ([0-9.]+) s was (left out|shortened from [0-9.]+ ms to "
            r"([0-9.]+) ms)", engine_output):
        lengths[at] = 0 if left_out == "left out" else float(shortened)
    frame = 1000 / FPS
    return total - sum(round(length / frame) * frame for length in lengths.values())


def describe(run, limit_cpu, floor_cpu, limit_one_cpu):
    ratios = (f"CPU {run.cpu / limit_cpu:.2f}x the limit ({run.cpu / limit_one_cpu:.2f}x the "
              f"limit at one thread), {run.cpu / floor_cpu:.2f}x the floor")
    if run.killed:
        return f"{run.killed} ({ratios} by then); peak {run.peak / 2**20:.0f} MB"
    return f"{ratios}; {run.wall:.0f} s wall; peak {run.peak / 2**20:.0f} MB"


def check_length(path, plan, run):
    """The output's stream lengths against the plan, as a note and as a record."""
    if run.killed:
        return "", {}
    lengths = stream_lengths(path) or {}
    video, audio = lengths.get("video"), lengths.get("audio")
    if video is None or audio is None:
        return "; no video or audio stream in the output", {"lengthOff": True}
    off = max(abs(video - plan), abs(audio - plan)) > 1000 / FPS
    flag = "  OFF BY MORE THAN A FRAME" if off else ""
    return (f"; length v {video / 1000:.3f} s a {audio / 1000:.3f} s (plan {plan / 1000:.3f})"
            f"{flag}", {"videoMs": video, "audioMs": audio, "planMs": plan, "lengthOff": off})


def record(results, **fields):
    if results:
        with open(results, "a") as f:
            f.write(json.dumps(fields) + "\n")


def run_record(run):
    return {"cpu": round(run.cpu, 2), "wall": round(run.wall, 1), "peakMB": run.peak // 2**20,
            "killed": run.killed, "load": os.getloadavg()[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.environ.get("CROVIN_BIN_DIR", "build/bin"))
    parser.add_argument("--n", default="1,10,50,200,1000")
    parser.add_argument("--gop", default="60,250",
                        help="keyframe spacing of the sources, in frames")
    parser.add_argument("--transitions", choices=["both", "on", "off"], default="both")
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--seconds", type=int, default=0, help="the source's length")
    parser.add_argument("--kept", type=int, default=0, help="seconds kept of the source")
    parser.add_argument("--quality", default="1080p")
    parser.add_argument("--full-encoder", action="store_true")
    parser.add_argument("--mem-cap-gb", type=float, default=6.0)
    parser.add_argument("--time-cap", type=float, default=0,
                        help="seconds; default 20 times the first limit's wall time, at least "
                             "300 (a stalled FFmpeg waits without using CPU; a busy machine is "
                             "slow)")
    parser.add_argument("--skip-single", action="store_true")
    parser.add_argument("--skip-engine", action="store_true")
    parser.add_argument("--results", help="append one JSON line per case to this file")
    options = parser.parse_args()
    options.mem_cap = options.mem_cap_gb * 2**30

    render = os.path.join(options.bin, "crovin-render")
    if not os.access(render, os.X_OK):
        sys.exit(f"{render} not found: build it first (cmake --build build --target crovin-render)")
    tools = {"render": render}
    source_seconds, kept_seconds = (60, 12) if options.short else (600, 120)
    source_seconds = options.seconds or source_seconds
    kept_seconds = options.kept or kept_seconds
    size = source_size(options.quality)
    cache = cache_root()
    ns = [int(n) for n in options.n.split(",")]
    gops = [int(gop) for gop in options.gop.split(",")]
    variants = {"both": [False, True], "off": [False], "on": [True]}[options.transitions]

    encoder = "quality's own encoder" if options.full_encoder else "proxy encoder"
    print(f"sources {source_seconds} s {size[1]}p{FPS}, {kept_seconds} s kept; youtube_16_9 "
          f"{options.quality}, {encoder}; crossfades of {TRANSITION_MS} ms; memory = summed PSS "
          f"of the process tree, sampled every {SAMPLE_SECONDS} s; load average "
          f"{os.getloadavg()[0]:.1f}", flush=True)

    with tempfile.TemporaryDirectory(prefix="crovin-render-bench-") as work:
        for gop in gops:
            source = make_source(cache, source_seconds, gop, size)
            keys = keyframes_ms(source)
            for n in ns:
                run_case(tools, options, work, source, keys, gop, n, size, variants,
                         source_seconds, kept_seconds)


def run_case(tools, options, work, source, keys, gop, n, size, variants, source_seconds,
             kept_seconds):
    ranges = stretches(source_seconds * 1000, kept_seconds * 1000, n)
    copy = make_cut_copy(source, cache_root(), source_seconds, kept_seconds, n, gop, size)
    limit_req = request(copy, os.path.join(work, "limit.mp4"), [], options, None, size)
    limit_req.pop("sourceDurationSec")
    limit = render_single(tools, limit_req, work, dict_options(options, limit=True))
    if limit.killed:
        sys.exit(f"the limit's render failed: {limit.killed}")
    limit_one = render_single(tools, limit_req, work, dict_options(options, limit=True),
                              threads_one=True)
    if not options.time_cap:
        options.time_cap = max(300.0, 20 * limit.wall)
    runs, forced_ms = decoding_runs(ranges, keys)
    forced_cpu, runs_cpu, kept_cpu = forced_decoding_cpu(source, copy, runs, work)
    floor = limit.cpu + forced_cpu
    case = {"gop": gop, "n": n, "height": size[1], "sourceS": source_seconds,
            "keptS": kept_seconds, "limitCpu": round(limit.cpu, 2), "floorCpu": round(floor, 2),
            "limitOneThreadCpu": round(limit_one.cpu, 2),
            "forcedS": round(forced_ms / 1000, 1), "runs": len(runs)}
    print(f"\nkeyframe every {gop} frames, N={n}: limit {limit.cpu:.1f} CPU s "
          f"({limit.wall:.0f} s wall, peak {limit.peak / 2**20:.0f} MB; at one thread "
          f"{limit_one.cpu:.1f} CPU s, {limit_one.wall:.0f} s wall); floor {floor:.1f} CPU s "
          f"= limit + {forced_cpu:.1f} for {forced_ms / 1000:.1f} s of source decoded before "
          f"stretch starts ({len(runs)} decoding runs: {runs_cpu:.1f} CPU s, the kept frames "
          f"alone {kept_cpu:.1f}); load average {os.getloadavg()[0]:.1f}", flush=True)
    for with_transitions in variants:
        if with_transitions and n == 1:
            continue  # one stretch has no boundary
        label = f"N={n:<5} {'crossfades' if with_transitions else 'cuts only':<10}"
        steps = plan_steps(ranges, with_transitions)
        if not options.skip_engine:
            cache_home = os.path.join(work, f"cache-{n}-{int(with_transitions)}")
            out = os.path.join(work, "engine.mp4")
            first = render_engine(tools, request(source, out, steps, options, source_seconds,
                                                 size), work, options, cache_home)
            note, lengths = check_length(out, planned_ms(ranges, with_transitions, first.output),
                                         first)
            line = f"{label} engine: {describe(first, limit.cpu, floor, limit_one.cpu)}{note}"
            fields = dict(case, who="engine", transitions=with_transitions, **run_record(first),
                          **lengths)
            if not first.killed:
                changed = plan_steps(ranges, with_transitions, graded=n // 2)
                second = render_engine(tools, request(source, out, changed, options,
                                                      source_seconds, size),
                                       work, options, cache_home)
                reused = re.search(r"reused \d+ of \d+ pieces", second.output)
                reused = reused.group(0) if reused else "no reuse count"
                line += (f"; second export {second.cpu / first.cpu:.2f} of the first ({reused})"
                         if not second.killed else f"; second export {second.killed}")
                fields.update(second=round(second.cpu / first.cpu, 3), reused=reused,
                              secondKilled=second.killed)
            shutil.rmtree(cache_home, ignore_errors=True)
            print(line, flush=True)
            record(options.results, **fields)
        if not options.skip_single:
            out = os.path.join(work, "single.mp4")
            single = render_single(tools, request(source, out, steps, options, source_seconds,
                                                  size), work, options)
            note, lengths = check_length(out, planned_ms(ranges, with_transitions), single)
            line = f"{label} single: {describe(single, limit.cpu, floor, limit_one.cpu)}{note}"
            print(line, flush=True)
            record(options.results, **dict(case, who="single", transitions=with_transitions,
                                           **run_record(single), **lengths))
            if os.path.exists(out):
                os.remove(out)


def dict_options(options, limit):
    # The limit runs without caps of its own beyond the memory cap: it is the reference.
    copy = argparse.Namespace(**vars(options))
    if limit:
        copy.time_cap = float("inf")
    return copy


if __name__ == "__main__":
    main()
