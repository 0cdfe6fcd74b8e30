import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clipWithAudio, compileAndRender, durationSec, fliteSpeech, toneClip } from "./media";
import { removeDir, signedUpClient, startServer, type RunningServer } from "./harness";

let server: RunningServer;
let token: string;
let dir: string;
let tones: string;

beforeAll(async () => {
  server = await startServer();
  token = (await signedUpClient(server.url)).session.access_token;
  dir = mkdtempSync(path.join(tmpdir(), "crovin-engine-"));
  // Tones at 0-1 s, 2-3 s and 4.5-5.5 s; silence between them.
  tones = toneClip(dir, "tones.mp4", 5.5, [
    [0, 1],
    [2, 3],
    [4.5, 5.5],
  ]);
}, 60_000);
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
  removeDir(dir);
});

async function plan(command: string, mediaId: string, extra: Record<string, unknown> = {}) {
  const res = await fetch(`${server.url}/api/prompt/plan`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ command, mediaId, durationSec: 5.5, locale: "en", ...extra }),
  });
  return { status: res.status, body: await res.json() };
}

type Step = { type: string; range?: { startMs: number; endMs: number }; [key: string]: unknown };
const keeps = (steps: Step[]) => steps.filter((s) => s.type === "keep").map((s) => s.range!);

describe("the offline command engine", () => {
  it("cuts where the silences are, keeps a margin around the sound, and the plan renders", async () => {
    const { status, body } = await plan("Remove the silences and pauses", tones, {
      projectId: "p-1",
    });
    expect(status).toBe(200);
    expect(body).toMatchObject({
      projectId: "p-1",
      parentVersionId: null,
      renderPreset: "youtube_16_9",
    });
    expect(body.modelUsed).toMatch(/silences/);
    const kept = keeps(body.steps);
    expect(kept.length).toBe(3);
    const inside = (t: number) => kept.some((r) => r.startMs <= t && t < r.endMs);
    for (const t of [100, 500, 950, 2050, 2500, 2950, 4550, 5000, 5400])
      expect(inside(t), `sound at ${t}`).toBe(true);
    for (const t of [1300, 1700, 3400, 4000]) expect(inside(t), `silence at ${t}`).toBe(false);

    const render = compileAndRender(dir, tones, body, durationSec(tones));
    expect(render.exitCode, render.stderr.slice(-800)).toBe(0);
    // 1 s + 1 s + 1 s of tone plus the margins: well under the 5.5 s source.
    const rendered = durationSec(render.output);
    expect(rendered).toBeGreaterThan(3);
    expect(rendered).toBeLessThan(4.6);
  }, 90_000);

  it("follows a style template in Arabic and with transitions, looks and zooms, and still renders", async () => {
    const vlog = await plan(
      "مونتاج فلوق سريع بحبكة: قطعات سريعة، وتقريب مفاجئ على ردود فعلي، وترجمة متحركة.",
      tones,
      { locale: "ar" },
    );
    expect(vlog.status).toBe(200);
    expect(vlog.body.modelUsed).toMatch(/story_vlog/);
    expect(vlog.body.steps.some((s: Step) => s.type === "zoom")).toBe(true);

    const fancy = await plan(
      "vertical for tiktok, noir look, wipe transitions, remove silences",
      tones,
    );
    expect(fancy.body.renderPreset).toBe("tiktok_9_16");
    expect(fancy.body.steps.filter((s: Step) => s.type === "transition").length).toBe(2);
    expect(fancy.body.steps.find((s: Step) => s.type === "grade").lut).toBe("noir");

    for (const body of [vlog.body, fancy.body]) {
      const render = compileAndRender(dir, tones, body, durationSec(tones));
      expect(render.exitCode, render.stderr.slice(-800)).toBe(0);
    }
  }, 120_000);

  it("captions speech it recognises and answers a command it does not understand", async () => {
    const speech = fliteSpeech(
      dir,
      "speech.wav",
      "Welcome back to the channel. Today we are cooking pasta with fresh tomatoes.",
    );
    const clip = clipWithAudio(dir, "speech.mp4", speech);
    const captioned = await plan(
      "Edit as a long-form podcast: remove silences tightly and clean captions",
      clip,
    );
    expect(captioned.status).toBe(200);
    const captions = captioned.body.steps.filter((s: Step) => s.type === "caption");
    expect(captions.length).toBeGreaterThan(0);
    expect(captions.every((c: Step) => c.style === "clean" && typeof c.text === "string")).toBe(
      true,
    );
    const render = compileAndRender(dir, clip, captioned.body, durationSec(clip));
    expect(render.exitCode, render.stderr.slice(-800)).toBe(0);

    const unknown = await plan("do something nice with it", tones);
    expect(unknown.status).toBe(200);
    expect(unknown.body.modelUsed).toMatch(/not understood/);
    expect(keeps(unknown.body.steps).length).toBeGreaterThan(0);
  }, 120_000);

  it("answers 400 for a mediaId that is not a readable media file and 401 without a session", async () => {
    const notMedia = path.join(dir, "notes.txt");
    writeFileSync(notMedia, "just text");
    for (const mediaId of [
      path.join(dir, "missing.mp4"),
      dir,
      notMedia,
      "concat:" + tones + "|" + tones,
    ]) {
      const { status, body } = await plan("remove silences", mediaId);
      expect(status, mediaId).toBe(400);
      expect(body.error).toMatch(/mediaId/);
    }
    expect((await plan("remove silences", "")).status).toBe(400);
    const anonymous = await fetch(`${server.url}/api/prompt/plan`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ command: "x", mediaId: tones }),
    });
    expect(anonymous.status).toBe(401);
  });
});
