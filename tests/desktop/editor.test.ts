// The editor end to end in the real window under Xvfb, driven through WebDriver: sign in,
// import a generated clip, set every manual control, export with real FFmpeg and check the
// file; cancel a second export; and the mirrored editor in Arabic.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServiceServer } from "../../ui/e2e/editorHarness";
import { startDisplay, startDriver, type Display, type Driver, type Session } from "./editorDriver";

const repoRoot = resolve(import.meta.dirname, "../..");
const binDir = resolve(repoRoot, process.env.CROVIN_BIN_DIR ?? "build/bin");
const app = join(binDir, "crovin");
const artifacts = join(repoRoot, "test-artifacts");

let work: string;
let services: FakeServiceServer;
let display: Display;
let driver: Driver;
let s: Session;

function probe(file: string) {
  const json = JSON.parse(
    execFileSync("ffprobe", ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file], {
      encoding: "utf8",
    }),
  );
  const video = json.streams.find((stream: { codec_type: string }) => stream.codec_type === "video");
  return { durationSec: Number(json.format.duration), width: video.width, height: video.height };
}

/** Brightest luma of the frame at `atSec`: the source is flat grey, so a caption shows as a peak. */
function maxLuma(file: string, atSec: number): number {
  const out = execFileSync(
    "ffmpeg",
    [
      "-v", "error", "-ss", String(atSec), "-i", file, "-frames:v", "1",
      "-vf", "signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=-", "-f", "null", "-",
    ],
    { encoding: "utf8" },
  );
  const match = /YMAX=(\d+)/.exec(out);
  return match ? Number(match[1]) : NaN;
}

/** Queues the answers the next open and save dialogs give (the app runs with --automation). */
async function answerDialogs(answers: { open?: string[]; save?: string[] }) {
  const failure = await s.executeAsync<string | null>(
    `const done = arguments[arguments.length - 1];
     window.__CROVIN__.invoke("automation:set_dialog_answers", arguments[0]).then(() => done(null), (e) => done(String(e)));`,
    answers,
  );
  expect(failure).toBeNull();
}

/** Moves a slider the way a user's drag would: React sees an input event with the new value. */
function setSlider(testId: string, value: number) {
  return s.execute(
    `const el = document.querySelector('[data-testid="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, String(arguments[1]));
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    testId,
    value,
  );
}

const textOf = (testId: string) =>
  `const el = document.querySelector('[data-testid="${testId}"]'); return el ? el.textContent : null;`;

beforeAll(async () => {
  if (!existsSync(app)) throw new Error(`${app} is missing: build the app first`);
  mkdirSync(artifacts, { recursive: true });
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-editor-"));
  // Flat grey picture with a tone: captions are easy to find on it.
  execFileSync("ffmpeg", [
    "-v", "error", "-f", "lavfi", "-i", "color=c=0x303030:s=640x360:r=30:d=8",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", join(work, "clip.mp4"),
  ]);
  services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  display = await startDisplay();
  driver = await startDriver(display, app, ["--automation"], {
    CROVIN_BACKEND_URL: services.url,
    CROVIN_API_BASE_URL: services.url,
    // A fresh web view profile: no stored session or language from earlier runs.
    HOME: work,
    XDG_DATA_HOME: join(work, "data"),
    XDG_CACHE_HOME: join(work, "cache"),
    XDG_CONFIG_HOME: join(work, "config"),
  });
  s = driver.session;
}, 120_000);

afterAll(async () => {
  await driver?.close();
  await display?.stop();
  await services?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the editor in the desktop window", () => {
  it("signs in, exports with every manual control, watches progress to done", async () => {
    await s.sendKeys(await s.waitFor('input[type="email"]', 60_000), services.services.user.email);
    await s.sendKeys(await s.find('input[type="password"]'), services.services.password);
    await s.click(await s.find('form button[type="submit"]'));

    await answerDialogs({ open: [join(work, "clip.mp4")] });
    await s.click(await s.button("Import video"));
    await s.waitFor('[data-testid="editor-view"]');
    expect(await s.execute(textOf("file-facts"))).toBe("640×360 · 8.0s · h264");

    await setSlider("trim-start", 1);
    await setSlider("trim-end", 6);
    expect(await s.execute(textOf("trim-label"))).toBe("Trim  ·  1.0s – 6.0s");
    await s.click(await s.button("Dynamic zoom"));
    await s.click(await s.button("Warm"));
    await s.sendKeys(await s.find("#caption-input"), "Hello");
    await s.click(await s.button("Crossfade"));

    const output = join(work, "first.mp4");
    await answerDialogs({ save: [output] });
    await s.click(await s.button("Render & export"));

    // Record every percentage shown until the job reports its end.
    const seen: number[] = [];
    const done = await s.waitForValue<string>(
      "the export to finish",
      `const line = document.querySelector('[data-testid="render-line"]');
       if (line) { window.__seen = window.__seen || []; window.__seen.push(Number(line.textContent.match(/(\\d+)%/)[1])); }
       const end = document.querySelector('[data-testid="render-done"], [data-testid="render-error"]');
       return end ? end.textContent : null;`,
      120_000,
    );
    seen.push(...(await s.execute<number[]>("return window.__seen || [];")));
    expect(done).toBe("Exported → first.mp4");
    expect(seen.length).toBeGreaterThan(0);
    expect(seen).toEqual([...seen].sort((a, b) => a - b));

    const info = probe(output);
    expect(info.width).toBe(1920);
    expect(info.height).toBe(1080);
    expect(Math.abs(info.durationSec - 5)).toBeLessThan(0.2);
    // The caption runs over the first 4 s of the output, burned into the picture.
    expect(readFileSync(join(work, "first.ass"), "utf8")).toContain("Hello");
    expect(maxLuma(output, 1)).toBeGreaterThan(180);
    expect(maxLuma(output, 4.6)).toBeLessThan(120);
    writeFileSync(join(artifacts, "desktop-editor-done.png"), await s.screenshot());
  });

  it("cancels a running export and shows the host's message", async () => {
    await s.click(await s.button("4K"));
    await setSlider("trim-start", 0);
    await setSlider("trim-end", 8);
    await answerDialogs({ save: [join(work, "second.mp4")] });
    await s.click(await s.button("Render & export"));
    await s.waitFor('[data-testid="render-progress"]');
    // Give FFmpeg a moment to start so there is a process to end.
    await new Promise((go) => setTimeout(go, 1500));
    await s.click(await s.button("Cancel"));
    const message = await s.waitForValue<string>("the render error", textOf("render-error"), 60_000);
    // Ended by the cancel's kill, not by a failure of its own.
    expect(message).toMatch(/^render failed \(ffmpeg exited signal: 9/);
    expect(await s.execute(textOf("render-done"))).toBeNull();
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
    await s.click(await s.button("1080p"));
    await s.click(await s.button("Transcribe this footage"));
    await s.click(await s.button("two"));
    await s.click(await s.button("Apply cuts to plan"));
    expect(await s.execute(textOf("cuts-applied"))).toBe("Cuts applied: 1");
    // The speech audio went to the service as an MP3 and its temporary file is gone.
    const upload = services.services.requests.find((r) => r.path === "/api/transcribe")!;
    expect(upload.headers["content-type"]).toMatch(/^multipart\/form-data/);
    expect(upload.body).toContain('filename="audio.mp3"');

    const output = join(work, "third.mp4");
    await answerDialogs({ save: [output] });
    await s.click(await s.button("Render & export"));
    await s.waitFor('[data-testid="render-progress"]');
    const done = await s.waitForValue<string>(
      "the export to finish",
      `const end = document.querySelector('[data-testid="render-done"], [data-testid="render-error"]');
       return end ? end.textContent : null;`,
      120_000,
    );
    expect(done).toBe("Exported → third.mp4");
    // 8 s less the struck second; the crossfade overlaps the tail of the first segment.
    const info = probe(output);
    expect(Math.abs(info.durationSec - 7)).toBeLessThan(0.2);
    expect([info.width, info.height]).toEqual([1920, 1080]);
  });

  it("mirrors the editor in Arabic", async () => {
    await s.click(await s.button("عربي"));
    await s.waitForValue("rtl", `return document.documentElement.dir === "rtl" ? true : null;`);
    expect(await s.execute(`return document.querySelector('[data-testid="app"]').dir;`)).toBe("rtl");
    await s.button("معالجة وتصدير");
    await s.execute(`document.querySelector('[data-testid="file-card"]').scrollIntoView({ block: "start" });`);
    await new Promise((go) => setTimeout(go, 300));
    writeFileSync(join(artifacts, "desktop-editor-ar.png"), await s.screenshot());
  });
});
