import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { durationSec, fliteSpeech, speechMp3 } from "./media";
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

/** The editor's form: audio (audio.mp3, audio/mpeg), mediaId, projectId when chosen. */
async function transcribe(audio: Uint8Array | null, projectId?: string) {
  const form = new FormData();
  if (audio) form.append("audio", new Blob([audio], { type: "audio/mpeg" }), "audio.mp3");
  form.append("mediaId", "/home/me/talk.mp4");
  if (projectId) form.append("projectId", projectId);
  const res = await fetch(`${server.url}/api/transcribe`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}` },
    body: form,
  });
  return { status: res.status, body: await res.json() };
}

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
  }, 60_000);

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
});
