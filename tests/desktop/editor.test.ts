// The editor end to end in the real window under Xvfb, driven through WebDriver: sign in,
// import a generated clip, set every manual control, export with real FFmpeg and check the
// file; cancel a second export; and the mirrored editor in Arabic.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServiceServer } from "../../ui/e2e/editorHarness";
import { DesktopApp, makeClip, requireBuiltApp } from "./webdriver";

let work: string;
let services: FakeServiceServer;
let app: DesktopApp;

function probe(file: string) {
  const json = JSON.parse(
    execFileSync(
      "ffprobe",
      ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file],
      {
        encoding: "utf8",
      },
    ),
  );
  const video = json.streams.find(
    (stream: { codec_type: string }) => stream.codec_type === "video",
  );
  return { durationSec: Number(json.format.duration), width: video.width, height: video.height };
}

/** Brightest luma of the frame at `atSec`: the source is flat grey, so a caption shows as a peak. */
function maxLuma(file: string, atSec: number): number {
  const out = execFileSync(
    "ffmpeg",
    [
      "-v",
      "error",
      "-ss",
      String(atSec),
      "-i",
      file,
      "-frames:v",
      "1",
      "-vf",
      "signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=-",
      "-f",
      "null",
      "-",
    ],
    { encoding: "utf8" },
  );
  const match = /YMAX=(\d+)/.exec(out);
  return match ? Number(match[1]) : NaN;
}

/** Queues the answers the next open and save dialogs give (the app runs with --automation). */
async function answerDialogs(answers: { open?: string[]; save?: string[] }) {
  expect(await app.invoke("automation:set_dialog_answers", answers)).toEqual({
    ok: true,
    value: null,
  });
}

const until = <T>(script: string, timeoutMs = 20_000, ...args: unknown[]) =>
  app.until<T>(script, timeoutMs, ...args);

const press = (text: string) => app.press(text);
const setValue = (selector: string, value: string | number) => app.setValue(selector, value);

/** Types into a text box the way React hears it: a native value change and an input event. */

const testId = (id: string) => `[data-testid="${id}"]`;
const textOf = (id: string) =>
  app.execute<string | null>(
    `const el = document.querySelector(arguments[0]); return el ? el.textContent : null;`,
    testId(id),
  );
const present = (id: string, timeoutMs = 20_000) =>
  until(`return document.querySelector(arguments[0]) !== null;`, timeoutMs, testId(id));

/** The text that ends a render: the exported line or the error beside the export button. */
const renderEnd = (timeoutMs: number) =>
  until<string>(
    `const end = document.querySelector('[data-testid="render-done"], [data-testid="render-error"]');
     return end ? end.textContent : null;`,
    timeoutMs,
  );

beforeAll(async () => {
  requireBuiltApp();
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-editor-"));
  // Flat grey picture with a tone: captions are easy to find on it.
  makeClip(join(work, "clip.mp4"), "color=c=0x303030:s=640x360:r=30:d=8", 8);
  services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  app = await DesktopApp.start({
    env: { CROVIN_BACKEND_URL: services.url, CROVIN_API_BASE_URL: services.url },
  });
}, 120_000);

afterAll(async () => {
  await app?.stop();
  if (app) rmSync(app.dataHome, { recursive: true, force: true });
  await services?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the editor in the desktop window", () => {
  it("signs in, exports with every manual control, watches progress to done", async () => {
    await app.signIn(services.services.user.email, services.services.password);

    await answerDialogs({ open: [join(work, "clip.mp4")] });
    await press("Import video");
    await present("editor-view");
    expect(await textOf("file-facts")).toBe("640×360 · 8.0s · h264");

    await setValue(testId("trim-start"), 1);
    await setValue(testId("trim-end"), 6);
    expect(await textOf("trim-label")).toBe("Trim  ·  1.0s – 6.0s");
    await press("Dynamic zoom");
    await press("Warm");
    await setValue("#caption-input", "Hello");
    await press("Crossfade");

    const output = join(work, "first.mp4");
    await answerDialogs({ save: [output] });
    await press("Render & export");
    await present("render-progress");

    // Record every percentage shown until the job reports its end.
    await app.execute(`
      window.__seen = [];
      const note = () => {
        const line = document.querySelector('[data-testid="render-line"]');
        if (line) window.__seen.push(Number(/(\\d+)%/.exec(line.textContent)[1]));
      };
      note();
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    expect(await renderEnd(120_000)).toBe("Exported → first.mp4");
    const seen = await app.execute<number[]>("return window.__seen;");
    expect(seen.length).toBeGreaterThan(1);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));
    expect(seen.at(-1)).toBeGreaterThan(0);

    const info = probe(output);
    expect([info.width, info.height]).toEqual([1920, 1080]);
    expect(Math.abs(info.durationSec - 5)).toBeLessThan(0.2);
    // The caption runs over the first 4 s of the output, burned into the picture.
    expect(readFileSync(join(work, "first.ass"), "utf8")).toContain("Hello");
    expect(maxLuma(output, 1)).toBeGreaterThan(180);
    expect(maxLuma(output, 4.6)).toBeLessThan(120);
    await app.screenshot("desktop-editor-done.png");
  });

  it("cancels a running export and shows the host's message", async () => {
    await press("4K");
    await setValue(testId("trim-start"), 0);
    await setValue(testId("trim-end"), 8);
    await answerDialogs({ save: [join(work, "second.mp4")] });
    await press("Render & export");
    await present("render-progress");
    // Cancel once FFmpeg reports progress, so there is a process to end (before that the host
    // may still be reading the source, and a cancel then ends the job without an exit to report).
    await until(
      `const line = document.querySelector('[data-testid="render-line"]');
       const percent = line && /(\\d+)%/.exec(line.textContent);
       return percent !== null && Number(percent[1]) > 0;`,
      60_000,
    );
    await press("Cancel");
    // Ended by the cancel's kill, not by a failure of its own.
    expect(await renderEnd(60_000)).toMatch(/^render failed \(ffmpeg exited signal: 9/);
    expect(await textOf("render-done")).toBeNull();
  });

  it("puts struck-out words in place of the range and crossfades at the cut", async () => {
    services.services.transcript = {
      status: 200,
      body: {
        words: [
          { text: "one", startMs: 500, endMs: 1900 },
          { text: "two", startMs: 2000, endMs: 3000 },
          { text: "three", startMs: 3100, endMs: 4000 },
        ],
      },
    };
    await press("1080p");
    await press("Transcribe this footage");
    await press("two");
    await press("Apply cuts to plan");
    expect(await textOf("cuts-applied")).toBe("Cuts applied: 1");
    // The speech audio went to the service as an MP3 file part.
    const upload = services.services.requests.find((r) => r.path === "/api/transcribe")!;
    expect(upload.headers["content-type"]).toMatch(/^multipart\/form-data/);
    expect(upload.body).toContain('filename="audio.mp3"');

    const output = join(work, "third.mp4");
    await answerDialogs({ save: [output] });
    await press("Render & export");
    await present("render-progress");
    expect(await renderEnd(120_000)).toBe("Exported → third.mp4");
    // 8 s less the struck second, less the crossfade: its overlap is made of kept frames on
    // both sides (the last 0.5 s before the cut and the first 0.5 s after it), so no struck
    // word is heard and the output is shorter by its length. Within a frame of that length.
    const info = probe(output);
    expect(Math.abs(info.durationSec - 6.5)).toBeLessThanOrEqual(1 / 30);
    expect([info.width, info.height]).toEqual([1920, 1080]);
  });

  it("mirrors the editor in Arabic", async () => {
    await press("عربي");
    await until(`return document.documentElement.dir === "rtl";`);
    expect(await app.execute(`return document.querySelector('[data-testid="app"]').dir;`)).toBe(
      "rtl",
    );
    await until(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent === arguments[0]);`,
      20_000,
      "معالجة وتصدير",
    );
    await app.execute(
      `document.querySelector('[data-testid="file-card"]').scrollIntoView({ block: "start" });`,
    );
    await new Promise((go) => setTimeout(go, 300));
    await app.screenshot("desktop-editor-ar.png");
  });
});
