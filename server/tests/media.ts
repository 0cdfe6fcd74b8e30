// Small media made at test time: tones with silences between them, and flite speech.
import { execFileSync, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { binDir } from "./harness";

/** A video with a 440 Hz tone during `toneSpans` (seconds) and digital silence elsewhere. */
export function toneClip(
  dir: string,
  name: string,
  lengthSec: number,
  toneSpans: [number, number][],
): string {
  const file = path.join(dir, name);
  const gate = toneSpans.map(([a, b]) => `between(t\\,${a}\\,${b})`).join("+");
  execFileSync("ffmpeg", [
    "-hide_banner",
    "-loglevel",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    `testsrc2=size=320x240:rate=15:duration=${lengthSec}`,
    "-f",
    "lavfi",
    "-i",
    `aevalsrc=0.5*sin(2*PI*440*t)*(${gate}):s=44100:d=${lengthSec}`,
    "-c:v",
    "libx264",
    "-preset",
    "ultrafast",
    "-c:a",
    "aac",
    "-shortest",
    file,
  ]);
  return file;
}

/** flite speech as a WAV file; returns its path. */
export function fliteSpeech(dir: string, name: string, text: string): string {
  const file = path.join(dir, name);
  execFileSync("flite", ["-t", text, "-o", file]);
  return file;
}

/** A video whose sound is the given audio file (a still test picture for the picture). */
export function clipWithAudio(dir: string, name: string, audio: string): string {
  const file = path.join(dir, name);
  execFileSync("ffmpeg", [
    "-hide_banner",
    "-loglevel",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    "testsrc2=size=320x240:rate=15",
    "-i",
    audio,
    "-c:v",
    "libx264",
    "-preset",
    "ultrafast",
    "-c:a",
    "aac",
    "-shortest",
    file,
  ]);
  return file;
}

/** 16 kHz mono MP3, the form the editor uploads for transcription. */
export function speechMp3(dir: string, name: string, audio: string): string {
  const file = path.join(dir, name);
  execFileSync("ffmpeg", [
    "-hide_banner",
    "-loglevel",
    "error",
    "-y",
    "-i",
    audio,
    "-ac",
    "1",
    "-ar",
    "16000",
    "-c:a",
    "libmp3lame",
    file,
  ]);
  return file;
}

export function durationSec(file: string): number {
  const out = execFileSync(
    "ffprobe",
    ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file],
    { encoding: "utf8" },
  );
  return Number(out.trim());
}

// The fields read here; the rest of the plan goes to the core as it is.
interface Plan {
  steps: { type: string }[];
  renderPreset: string;
}

/** Compiles a plan with the edit core's command-line entry and renders it with ffmpeg. */
export function compileAndRender(
  dir: string,
  input: string,
  plan: Plan,
  sourceSec: number,
): { exitCode: number | null; stderr: string; output: string } {
  const output = path.join(dir, `render-${Date.now()}.mp4`);
  const request = {
    inputPath: input,
    outputPath: output,
    plan,
    render: { preset: plan.renderPreset, quality: "1080p", proxy: true, burnCaptions: true },
    sourceDurationSec: sourceSec,
    sourceDimensions: { width: 320, height: 240 },
    assPath: output.replace(/\.mp4$/, ".ass"),
  };
  const call = spawnSync(path.join(binDir(), "crovin-core-call"), ["compileRender"], {
    input: JSON.stringify(request),
    encoding: "utf8",
  });
  const envelope = JSON.parse(call.stdout);
  if (!envelope.ok) throw new Error("the core refused the plan: " + envelope.error);
  const compiled = envelope.value as { args: string[]; ass?: { path: string; content: string } };
  if (compiled.ass) writeFileSync(compiled.ass.path, compiled.ass.content);
  const render = spawnSync("ffmpeg", compiled.args, { encoding: "utf8" });
  return { exitCode: render.status, stderr: render.stderr, output };
}

const SPEECH_DATA = process.env.CROVIN_SPEECH_TEST_DATA ?? "/usr/share/pocketsphinx/test/data";

/**
 * Real read speech from pocketsphinx-testdata placed at known offsets: each recording starts
 * at its `atSec`, with pink room noise at about -50 dBFS under everything. A video (a test
 * picture) whose sound is that, `lengthSec` long.
 */
export function placedSpeechClip(
  dir: string,
  name: string,
  lengthSec: number,
  placed: { recording: string; atSec: number }[],
): string {
  const file = path.join(dir, name);
  const inputs: string[] = [];
  const chains: string[] = [];
  placed.forEach(({ recording, atSec }, i) => {
    const source = path.join(SPEECH_DATA, recording);
    // The .raw recordings are bare 16 kHz mono samples.
    if (source.endsWith(".raw")) inputs.push("-f", "s16le", "-ar", "16000", "-ac", "1");
    inputs.push("-i", source);
    const delayMs = Math.round(atSec * 1000);
    chains.push(`[${i + 1}:a]aresample=44100,adelay=${delayMs}:all=1[s${i}]`);
  });
  const mixed = placed.map((_, i) => `[s${i}]`).join("");
  const filter = [
    `anoisesrc=color=pink:amplitude=0.006:sample_rate=44100:duration=${lengthSec}[noise]`,
    ...chains,
    `[noise]${mixed}amix=inputs=${placed.length + 1}:normalize=0:duration=first[a]`,
  ].join(";");
  execFileSync("ffmpeg", [
    "-hide_banner",
    "-loglevel",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    `testsrc2=size=320x240:rate=15:duration=${lengthSec}`,
    ...inputs,
    "-filter_complex",
    filter,
    "-map",
    "0:v",
    "-map",
    "[a]",
    "-c:v",
    "libx264",
    "-preset",
    "ultrafast",
    "-c:a",
    "aac",
    "-t",
    String(lengthSec),
    file,
  ]);
  return file;
}
