import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { initCore, mergeTranscriptCuts } from "../../ui/src/core";
import { buildPlan } from "../../ui/src/editor/buildPlan";
import { compileAndRender, durationSec, fliteSpeech, placedSpeechClip, speechMp3 } from "./media";
import { removeDir, signedUpClient, startServer, type RunningServer } from "./harness";

let server: RunningServer;
let token: string;
let dir: string;

beforeAll(async () => {
  // A 1 MB limit lets the size check be tested with a small upload.
  server = await startServer(["--max-upload-mb", "1"]);
  token = (await signedUpClient(server.url)).session.access_token;
  dir = mkdtempSync(path.join(tmpdir(), "crovin-transcribe-"));
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
  removeDir(dir);
});

/** The editor's form: audio (audio.mp3, audio/mpeg), mediaId, projectId when chosen, jobId. */
async function transcribe(
  audio: Uint8Array | null,
  projectId?: string,
  mediaId = "/home/me/talk.mp4",
  jobId?: string,
) {
  const form = new FormData();
  if (audio)
    form.append("audio", new Blob([new Uint8Array(audio)], { type: "audio/mpeg" }), "audio.mp3");
  form.append("mediaId", mediaId);
  if (projectId) form.append("projectId", projectId);
  if (jobId) form.append("jobId", jobId);
  const res = await fetch(`${server.url}/api/transcribe`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}` },
    body: form,
  });
  return { status: res.status, body: await res.json() };
}

async function progressOf(jobId: string, bearer: string | null = token) {
  const res = await fetch(`${server.url}/api/transcribe/progress?jobId=${jobId}`, {
    headers: bearer ? { authorization: `Bearer ${bearer}` } : {},
  });
  return { status: res.status, body: await res.json() };
}

type Word = { text: string; startMs: number; endMs: number };

const SENTENCE =
  "Good morning everyone. Today I will show you how to plant a small garden. " +
  "First we dig the soil and then we water the seeds every day.";

describe("offline transcription", () => {
  it("finds most of flite's words, in order, inside the audio", async () => {
    const wav = fliteSpeech(dir, "speech.wav", SENTENCE);
    const mp3 = speechMp3(dir, "speech.mp3", wav);
    const lengthMs = durationSec(mp3) * 1000;
    const { status, body } = await transcribe(readFileSync(mp3), "project-1");
    expect(status).toBe(200);
    const words = body.words as { text: string; startMs: number; endMs: number }[];

    const spoken = SENTENCE.toLowerCase()
      .replace(/[^a-z ]/g, "")
      .split(/\s+/);
    const heard = new Set(words.map((w) => w.text.toLowerCase()));
    const found = spoken.filter((w) => heard.has(w));
    expect(found.length, `heard: ${words.map((w) => w.text).join(" ")}`).toBeGreaterThanOrEqual(
      spoken.length / 2,
    );

    for (let i = 0; i < words.length; i++) {
      expect(words[i].endMs).toBeGreaterThan(words[i].startMs);
      expect(words[i].startMs).toBeGreaterThanOrEqual(0);
      expect(words[i].endMs).toBeLessThanOrEqual(lengthMs + 1);
      if (i > 0) expect(words[i].startMs).toBeGreaterThanOrEqual(words[i - 1].startMs);
    }
  }, 240_000);

  it("answers clear errors for a missing, undecodable or too large audio part", async () => {
    const missing = await transcribe(null);
    expect(missing.status).toBe(400);
    expect(missing.body.error).toMatch(/no audio part/);

    const garbage = await transcribe(new TextEncoder().encode("this is not an mp3 file at all"));
    expect(garbage.status).toBe(400);
    expect(garbage.body.error).toMatch(/could not be decoded/);

    const big = await transcribe(new Uint8Array(1536 * 1024));
    expect(big.status).toBe(413);
    expect(big.body.error).toMatch(/larger than the limit of 1 MB/);

    const form = new FormData();
    form.append("mediaId", "/home/me/talk.mp4");
    const anonymous = await fetch(`${server.url}/api/transcribe`, { method: "POST", body: form });
    expect(anonymous.status).toBe(401);
  });

  it("reports progress by job id to its own user only", async () => {
    const wav = fliteSpeech(dir, "progress.wav", "Progress is shown while the words are found.");
    const mp3 = readFileSync(speechMp3(dir, "progress.mp3", wav));
    const jobId = "job-0001";
    const seen: { stage: string; progress: number }[] = [];
    let answered = false;
    // Another transcription at the same time takes the other media thread: progress questions
    // must still be answered while both run.
    const otherWav = fliteSpeech(dir, "other.wav", "Another file is transcribed at the same time.");
    const otherUpload = transcribe(readFileSync(speechMp3(dir, "other.mp3", otherWav)));
    const upload = transcribe(mp3, undefined, "/home/me/progress.mp4", jobId).finally(() => {
      answered = true;
    });
    while (!answered) {
      const { status, body } = await progressOf(jobId);
      if (status === 200) seen.push(body);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect((await upload).status).toBe(200);
    expect((await otherUpload).status).toBe(200);
    expect(seen.length).toBeGreaterThan(0);
    const recognising = seen.filter((p) => p.stage === "recognising").map((p) => p.progress);
    expect(recognising).toEqual([...recognising].sort((a, b) => a - b));
    expect((await progressOf(jobId)).body).toEqual({ jobId, stage: "done", progress: 100 });

    const other = (await signedUpClient(server.url)).session.access_token;
    expect((await progressOf(jobId, other)).status).toBe(404);
    expect((await progressOf("job-never-started")).status).toBe(404);
    expect((await progressOf(jobId, null)).status).toBe(401);
    const badId = await transcribe(mp3, undefined, "/home/me/progress.mp4", "not/a job");
    expect(badId.status).toBe(400);
    expect(badId.body.error).toMatch(/jobId/);
  }, 240_000);

  it("hears the video's own audio once, shares it with captions, and a struck word leaves the render", async () => {
    await initCore();
    // Real read speech at known offsets: cards at 1 s, "go forward ten meters" at 6 s,
    // "he was not an ill disposed young man" at 10 s, with room noise.
    const clip = placedSpeechClip(dir, "placed.mp4", 13, [
      { recording: "cards/005.wav", atSec: 1 },
      { recording: "goforward.raw", atSec: 6 },
      { recording: "librivox/sense_and_sensibility_01_austen_64kb-0880.wav", atSec: 10 },
    ]);
    const lengthSec = durationSec(clip);
    const upload = readFileSync(speechMp3(dir, "placed.mp3", clip));
    const heard = await transcribe(upload, undefined, clip);
    expect(heard.status).toBe(200);
    const words = heard.body.words as Word[];
    const texts = words.map((w) => w.text);
    const forward = texts.findIndex((t, i) => t === "forward" && texts[i - 1] === "go");
    expect(forward, `heard: ${texts.join(" ")}`).toBeGreaterThan(0);
    expect(texts[forward + 1]).toBe("ten");
    // The recording starts at 6 s and its first word about 0.46 s into it.
    const go = words[forward - 1];
    expect(Math.abs(go.startMs - 6460)).toBeLessThanOrEqual(100);

    // The AI command engine captions the same words, without a second recognition.
    const planned = await fetch(`${server.url}/api/prompt/plan`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({
        command: "Add clean captions",
        mediaId: clip,
        durationSec: lengthSec,
      }),
    });
    expect(planned.status).toBe(200);
    const captions = ((await planned.json()).steps as { type: string; text?: string }[])
      .filter((s) => s.type === "caption")
      .map((s) => s.text)
      .join(" ");
    expect(captions).toBe(texts.join(" "));
    const kept = readdirSync(path.join(server.dataDir, "transcripts"));
    const before = kept.length;

    // Strike "forward" as the editor does: the word's cut in place of the range, then render.
    const plan = buildPlan({
      projectId: null,
      aiPlan: null,
      renderPreset: "youtube_16_9",
      trimStartSec: 0,
      trimEndSec: Math.round(lengthSec),
      zoomOn: false,
      gradeOn: false,
      lut: "cinematic",
      captionText: "",
      transitionKind: "none",
      transitionMs: 500,
      transcriptCuts: mergeTranscriptCuts(words, [forward], clip),
      media: {
        path: clip,
        durationSec: lengthSec,
        width: 320,
        height: 240,
        fps: 15,
        hasAudio: true,
        videoCodec: "h264",
      },
    });
    const render = compileAndRender(dir, clip, plan, lengthSec);
    expect(render.exitCode, render.stderr).toBe(0);
    const rendered = await transcribe(
      readFileSync(speechMp3(dir, "rendered.mp3", render.output)),
      undefined,
      render.output,
    );
    expect(rendered.status).toBe(200);
    const after = (rendered.body.words as Word[]).map((w) => w.text);
    const heardAfter = `heard after the cut: ${after.join(" ")}`;
    expect(after, heardAfter).not.toContain("forward");
    const goTen = after.findIndex((t, i) => t === "go" && after[i + 1] === "ten");
    expect(goTen, heardAfter).toBeGreaterThanOrEqual(0);
    expect(after.slice(0, goTen), heardAfter).toContain("hearts");
    expect(after.slice(goTen), heardAfter).toContain("man");
    expect(readdirSync(path.join(server.dataDir, "transcripts"))).toHaveLength(before + 1);
  }, 480_000);
});
