// The player and timeline in the real window under Xvfb: an opened clip is served to the page
// with byte ranges and plays; the timeline seeks to the frame asked for; a path never opened is
// refused; the crop frame follows the platform; the transcript follows the playhead and seeks;
// preview mode jumps over a cut stretch by swapping to a second video waiting past it.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServiceServer } from "../../ui/e2e/editorHarness";
import { DesktopApp, makeClip, noteVideoTimes, requireBuiltApp, waitFor } from "./webdriver";

let work: string;
let clip: string;
let services: FakeServiceServer;
let app: DesktopApp;

const FPS = 25;
const WIDTH = 320;
const HEIGHT = 180;

async function until<T>(script: string, timeoutMs = 20_000, ...args: unknown[]): Promise<T> {
  try {
    return await waitFor(() => app.execute<T>(script, ...args), timeoutMs);
  } catch (error) {
    // Say where the video was when the wait gave up.
    const video = await app.execute(
      `const v = document.querySelector('[data-testid="player-video"]');
       return v && { time: v.currentTime, paused: v.paused, seeking: v.seeking,
         readyState: v.readyState, error: v.error && v.error.code,
         shown: document.querySelector('[data-testid="player-time"]').textContent };`,
    );
    throw new Error(`${String(error)} in: ${script}\nvideo: ${JSON.stringify(video)}`, {
      cause: error,
    });
  }
}

const press = (text: string) => app.press(text);

const videoTime = () =>
  app.execute<number>(`return document.querySelector('[data-testid="player-video"]').currentTime;`);

/** Waits for the video to settle after a seek and returns its time. */
const settledTime = () =>
  until<number>(
    `const v = document.querySelector('[data-testid="player-video"]');
     return !v.seeking && v.readyState >= 2 ? v.currentTime : false;`,
  );

const TIMELINE = '[data-testid="timeline-area"]';

/** Offsets from the timeline's centre of points at fractions of its width. */
async function timelinePoints(...fractions: number[]): Promise<[number, number][]> {
  const width = await app.execute<number>(
    `const area = document.querySelector(arguments[0]);
     area.scrollIntoView({ block: "center" });
     return area.getBoundingClientRect().width;`,
    TIMELINE,
  );
  return fractions.map((f) => [Math.round((f - 0.5) * width), 0]);
}

/** A real click at a fraction of the timeline's width. */
async function clickTimeline(fraction: number) {
  await app.pointer(TIMELINE, await timelinePoints(fraction));
}

/** A real click on a control; play() needs the user's gesture. */
async function tap(testId: string) {
  await app.click(`[data-testid="${testId}"]`);
}

const chip = (n: number) => `[data-testid="word-chips"] > button:nth-child(${n})`;

/**
 * Mean difference per channel between the picture shown now and each frame of the clip around
 * `atSec` (decoded by FFmpeg at the same small size): the index of the closest frame.
 */
async function closestFrame(atSec: number): Promise<{ frame: number; diffs: number[] }> {
  const w = 32;
  const h = 18;
  const shown = await app.execute<number[]>(
    `const v = document.querySelector('[data-testid="player-video"]');
     const c = document.createElement("canvas");
     c.width = arguments[0]; c.height = arguments[1];
     const g = c.getContext("2d");
     g.drawImage(v, 0, 0, c.width, c.height);
     return [...g.getImageData(0, 0, c.width, c.height).data];`,
    w,
    h,
  );
  const first = Math.max(0, Math.round(atSec * FPS) - 2);
  const diffs: number[] = [];
  for (let frame = first; frame <= first + 4; frame++) {
    const rgb = execFileSync("ffmpeg", [
      "-v",
      "error",
      "-i",
      clip,
      "-vf",
      `select=eq(n\\,${frame}),scale=${w}:${h}`,
      "-frames:v",
      "1",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "rgb24",
      "-",
    ]);
    let sum = 0;
    for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
      for (let k = 0; k < 3; k++) sum += Math.abs(rgb[i + k] - shown[j + k]);
    }
    diffs.push(sum / rgb.length);
  }
  return { frame: first + diffs.indexOf(Math.min(...diffs)), diffs };
}

/**
 * How long the picture stood still at a cut from `cutFrom` to `cutTo` (seconds), from samples
 * of [clock ms, video time s]: the clock from the last sample before the cut to the first one
 * 0.2 s past it, less the media time played in between. Printed, never asserted: the figure
 * depends on the machine's load.
 */
function cutStall(samples: [number, number][], cutFrom: number, cutTo: number): string {
  const before = samples.filter(([, t]) => t < cutFrom).at(-1);
  const after = samples.find(([, t]) => t > cutTo + 0.2);
  if (!before || !after) return "not seen";
  const played = (cutFrom - before[1] + (after[1] - cutTo)) * 1000;
  return `stood still ${(after[0] - before[0] - played).toFixed(0)} ms`;
}

beforeAll(async () => {
  requireBuiltApp();
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-player-"));
  clip = join(work, "clip.mp4");
  // A moving picture (every frame differs) with its index in the moov atom at the end of the
  // file, so playing it needs a range request past the start.
  makeClip(clip, `testsrc2=size=${WIDTH}x${HEIGHT}:rate=${FPS}:duration=6`, 6, ["-g", "25"]);
  services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  services.services.transcript = {
    status: 200,
    body: {
      words: [
        { text: "one", startMs: 500, endMs: 1800 },
        { text: "two", startMs: 2000, endMs: 3000 },
        { text: "three", startMs: 3100, endMs: 4500 },
      ],
    },
  };
  app = await DesktopApp.start({
    env: {
      CROVIN_BACKEND_URL: services.url,
      CROVIN_API_BASE_URL: services.url,
    },
  });
  await app.signIn(services.services.user.email, services.services.password);
}, 120_000);

afterAll(async () => {
  await app?.stop();
  if (app) rmSync(app.dataHome, { recursive: true, force: true });
  await services?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the player in the desktop window", () => {
  it("refuses to serve a file that was not opened", async () => {
    const refused = await app.invoke("media:url", { path: clip });
    expect(refused).toEqual({ ok: false, error: `not an opened file: ${clip}` });
  });

  it("shows the first frame of an imported clip, then plays it", async () => {
    expect(await app.invoke("automation:set_dialog_answers", { open: [clip] })).toMatchObject({
      ok: true,
    });
    await press("Import video");
    await until(
      `const v = document.querySelector('[data-testid="player-video"]');
       return v && v.readyState >= 2 && v.videoWidth === arguments[0];`,
      30_000,
      WIDTH,
    );
    expect((await closestFrame(0)).frame).toBe(0);
    await app.screenshot("desktop-player-first-frame.png");
    // The host makes the strip of frames and the waveform for the timeline.
    await until(
      `return document.querySelector('[data-testid="timeline-thumbnails"]') !== null &&
              document.querySelector('[data-testid="timeline-waveform"]') !== null;`,
      30_000,
    );

    await tap("play-toggle");
    await until(`return document.querySelector('[data-testid="player-video"]').currentTime > 0.8;`);
    expect(
      await app.execute(
        `return document.querySelector('[data-testid="play-toggle"]').textContent;`,
      ),
    ).toBe("Pause");
    await tap("play-toggle");
    const paused = await videoTime();
    await new Promise((go) => setTimeout(go, 300));
    expect(await videoTime()).toBe(paused);
  });

  it("answers range requests with the right bytes, and refuses a path no one opened", async () => {
    const url = (await app.invoke("media:url", { path: clip })).value as string;
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/media\/[0-9a-f]{32}$/);
    const file = readFileSync(clip);
    const size = file.length;
    const ask = async (range: string, at = url) => {
      const r = await fetch(at, range ? { headers: { Range: range } } : {});
      return {
        status: r.status,
        range: r.headers.get("content-range"),
        type: r.headers.get("content-type"),
        body: Buffer.from(await r.arrayBuffer()),
      };
    };
    const cases: [string, number, string | null, number, number][] = [
      ["bytes=100-199", 206, `bytes 100-199/${size}`, 100, 200],
      ["bytes=-50", 206, `bytes ${size - 50}-${size - 1}/${size}`, size - 50, size],
      [
        `bytes=${size - 10}-${size + 100}`,
        206,
        `bytes ${size - 10}-${size - 1}/${size}`,
        size - 10,
        size,
      ],
      ["", 200, null, 0, size],
      [`bytes=${size}-`, 416, `bytes */${size}`, 0, 0],
    ];
    for (const [range, status, contentRange, from, to] of cases) {
      const answer = await ask(range);
      expect([range, answer.status, answer.range], range).toEqual([range, status, contentRange]);
      if (status !== 416) {
        expect(answer.type).toBe("video/mp4");
        expect(answer.body.equals(file.subarray(from, to)), range).toBe(true);
      }
    }
    // The page played it through the same address, seeking with ranges.
    expect(
      await app.execute(`return document.querySelector('[data-testid="player-video"]').src;`),
    ).toBe(url);

    const unknown = url.replace(/[0-9a-f]{32}$/, "0".repeat(32));
    expect((await ask("", unknown)).status).toBe(404);
    const other = join(work, "other.mp4");
    expect(await app.invoke("media:url", { path: other })).toEqual({
      ok: false,
      error: `not an opened file: ${other}`,
    });
  });

  it("seeks from the timeline to the frame under the pointer", async () => {
    for (const fraction of [0.5, 0.25, 0.8]) {
      await clickTimeline(fraction);
      const asked = 6 * fraction;
      const landed = await settledTime();
      expect(Math.abs(landed - asked)).toBeLessThanOrEqual(1 / FPS);
      // The picture on screen is the frame at that time, not a neighbour.
      const { frame, diffs } = await closestFrame(landed);
      expect(frame, `diffs ${diffs.map((d) => d.toFixed(1)).join(" ")}`).toBe(
        Math.floor(landed * FPS + 1e-6),
      );
    }
  });

  it("draws the output frame of the chosen platform over the picture", async () => {
    const cropWidth = () =>
      app.execute<string>(
        `return document.querySelector('[data-testid="crop-frame"]').style.width;`,
      );
    expect(await cropWidth()).toBe("100%");
    await press("Shorts · 9:16");
    // 9:16 of a 16:9 picture keeps (9/16)/(16/9) of its width.
    expect(parseFloat(await cropWidth())).toBeCloseTo((9 / 16 / (16 / 9)) * 100, 1);
    await app.screenshot("desktop-player-crop-9x16.png");
    await press("YouTube · 16:9");
    expect(await cropWidth()).toBe("100%");
  });

  it("highlights the word under the playhead and seeks to a pressed word", async () => {
    await press("Transcribe this footage");
    await until(`return document.querySelector('[data-testid="word-chips"]') !== null;`);
    await app.click(chip(3));
    expect(Math.abs((await settledTime()) - 3.1)).toBeLessThanOrEqual(1 / FPS);
    await until(
      `const c = document.querySelector('[data-testid="word-chips"] [aria-current="time"]');
       return c && c.textContent === "three";`,
    );
    await app.click(chip(3)); // restore it: pressing a chip strikes and restores, as before
    await clickTimeline(0.3 / 6);
    await tap("play-toggle");
    await until(
      `const c = document.querySelector('[data-testid="word-chips"] [aria-current="time"]');
       return c && c.textContent === "one";`,
    );
    await tap("play-toggle");
  });

  it("jumps over a cut stretch in preview mode", async () => {
    await app.click(chip(2));
    // Struck but not applied: a pending cut, and nothing cut yet.
    await until(
      `return document.querySelectorAll('[data-testid="timeline-pending"]').length === 1;`,
    );
    expect(
      await app.execute(`return document.querySelectorAll('[data-testid="timeline-cut"]').length;`),
    ).toBe(0);
    await press("Apply cuts to plan");
    await until(`return document.querySelectorAll('[data-testid="timeline-cut"]').length === 1;`);
    expect(
      await app.execute(
        `return document.querySelectorAll('[data-testid="timeline-pending"]').length;`,
      ),
    ).toBe(0);
    await tap("preview-toggle");
    await until(
      `return document.querySelector('[data-testid="player-frame"]').dataset.mode === "preview";`,
    );
    await clickTimeline(1.5 / 6);
    await settledTime();
    // The second video waits, decoded, where the cut lands; the one on screen now is marked so
    // the swap shows below.
    await until(
      `const waiting = document.querySelector('[data-testid="player-video-standby"]');
       return waiting && !waiting.seeking && waiting.readyState >= 2 &&
         Math.abs(waiting.currentTime - 3) < 0.05;`,
    );
    await app.execute(
      `document.querySelector('[data-testid="player-video"]').dataset.before = "cut";`,
    );
    // Note the time of the video on screen (whichever element that is) with the clock, until
    // it is well past the cut.
    await app.execute(noteVideoTimes(4));
    await tap("play-toggle");
    await until(`return document.querySelector('[data-testid="player-video"]').currentTime > 3.6;`);
    await tap("play-toggle");
    const samples = await app.execute<[number, number][]>("return window.__times;");
    const times = samples.map(([, t]) => t);
    expect(times.filter((t) => t > 1.7 && t < 2.0).length, times.join(" ")).toBeGreaterThan(0);
    // 2.0 to 3.0 is cut: no frame inside it is shown (the first one after the jump may still
    // report the time before the seek landed).
    expect(times.filter((t) => t > 2.05 && t < 2.95)).toEqual([]);
    console.log(`preview cut: ${cutStall(samples, 2, 3)}`);
    // Past the cut the other video plays; the first one waits behind it.
    expect(
      await app.execute(
        `return [...document.querySelectorAll("video")].map((v) => [v.dataset.testid, v.dataset.before ?? null]);`,
      ),
    ).toEqual([
      ["player-video-standby", "cut"],
      ["player-video", null],
    ]);
    await app.screenshot("desktop-player-preview.png");
    await tap("preview-toggle");
  });

  it("drags a trim handle, and the trim control moves with it", async () => {
    const [[, y]] = await timelinePoints(0);
    const width = await app.execute<number>(
      `return document.querySelector(arguments[0]).getBoundingClientRect().width;`,
      TIMELINE,
    );
    // From 0 s to about 1.5 s, through a point on the way.
    await app.pointer('[data-testid="trim-handle-start"]', [
      [0, y],
      [Math.round(width * 0.1), y],
      [Math.round(width * 0.25), y],
    ]);
    const label = await app.execute<string>(
      `return document.querySelector('[data-testid="trim-label"]').textContent;`,
    );
    const start = Number(/·\s+([\d.]+)s/.exec(label)![1]);
    expect(Math.abs(start - 1.5)).toBeLessThanOrEqual(0.1);
    expect(
      await app.execute(
        `return Number(document.querySelector('[data-testid="trim-start"]').value);`,
      ),
    ).toBe(start);
    expect(
      await app.execute(
        `return Number(document.querySelector('[data-testid="trim-handle-start"]').getAttribute("aria-valuenow"));`,
      ),
    ).toBe(start);
  });

  it("works from the keyboard: Space, one frame with the arrows, I and O, ? for help", async () => {
    await clickTimeline(1 / 6);
    const before = await settledTime();
    await app.execute(`document.activeElement && document.activeElement.blur();`);
    await app.keys("\uE014"); // right arrow: one frame on
    const after = await settledTime();
    expect(Math.floor(after * FPS + 1e-6)).toBe(Math.floor(before * FPS + 1e-6) + 1);
    expect((await closestFrame(after)).frame).toBe(Math.floor(after * FPS + 1e-6));
    await app.keys("\uE012"); // left arrow: back again
    expect(Math.floor((await settledTime()) * FPS + 1e-6)).toBe(Math.floor(before * FPS + 1e-6));

    await app.keys("i");
    await clickTimeline(5 / 6);
    await settledTime();
    await app.keys("o");
    expect(
      await app.execute(`return document.querySelector('[data-testid="trim-label"]').textContent;`),
    ).toBe("Trim  ·  1.0s – 5.0s");

    await app.keys(" ");
    await until(`return !document.querySelector('[data-testid="player-video"]').paused;`);
    await app.keys(" ");
    await until(`return document.querySelector('[data-testid="player-video"]').paused;`);

    await app.keys("?");
    await until(`return document.querySelector('[data-testid="keyboard-help"]') !== null;`);
    await app.screenshot("desktop-player-keyboard-help.png");
    await app.keys("\uE00C"); // Escape
    await until(`return document.querySelector('[data-testid="keyboard-help"]') === null;`);
  });
  it("renders a preview of the edit around the playhead through the export's engine", async () => {
    // The struck word's 2–3 s is cut (applied word cuts stand for the trim): five seconds of
    // output, all of them around 3.5 s.
    await clickTimeline(3.5 / 6);
    await settledTime();
    await tap("render-preview");
    await until(
      `const v = document.querySelector('[data-testid="rendered-preview"]');
       return v && v.readyState >= 1;`,
      120_000,
    );
    const shown = await app.execute<{ width: number; height: number; duration: number }>(
      `const v = document.querySelector('[data-testid="rendered-preview"]');
       return { width: v.videoWidth, height: v.videoHeight, duration: v.duration };`,
    );
    // The platform's 16:9 frame, small.
    expect([shown.width, shown.height]).toEqual([640, 360]);
    expect(Math.abs(shown.duration - 5)).toBeLessThanOrEqual(0.1);
    await app.screenshot("desktop-player-rendered-preview.png");
    await tap("close-rendered-preview");
    await until(`return document.querySelector('[data-testid="rendered-preview"]') === null;`);
    expect(
      await app.execute(
        `return document.querySelector('[data-testid="render-preview"]') !== null;`,
      ),
    ).toBe(true);
  });
});

describe("a file the window cannot play", () => {
  // DNxHR in QuickTime: FFmpeg reads it, the web view's GStreamer here has no decoder for it.
  const unplayable = () => join(work, "interview.mov");
  /** The playable copies in the cache, finished or being made (not strips, peaks, previews). */
  const cacheFiles = () => {
    const folder = join(app.dataHome, "cache", "crovin", "player");
    return existsSync(folder)
      ? readdirSync(folder).filter((f) => /\.mp4(\.part)?$/.test(f) && !f.startsWith("preview-"))
      : [];
  };
  /** Opens a file the way the user does: "Change" on the file card, or "Import video" at first. */
  const open = async (path: string) => {
    await app.invoke("automation:set_dialog_answers", { open: [path] });
    await until(
      `const b = [...document.querySelectorAll("button")].find((b) =>
         ["Change", "Import video"].includes(b.textContent.trim()) && !b.disabled);
       if (!b) return false;
       b.scrollIntoView({ block: "center" });
       b.click();
       return true;`,
    );
  };
  const playingFrom = () =>
    app.execute<string>(`return document.querySelector('[data-testid="player-video"]').src;`);

  beforeAll(() => {
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      `testsrc2=size=640x360:rate=${FPS}:duration=60`,
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:duration=60",
      "-c:v",
      "dnxhd",
      "-profile:v",
      "dnxhr_lb",
      "-pix_fmt",
      "yuv422p",
      "-c:a",
      "pcm_s16le",
      "-shortest",
      unplayable(),
    ]);
  }, 120_000);

  it("makes a small playable copy with progress, cancels it, makes it again and keeps it", async () => {
    await open(unplayable());
    // The window reports it cannot play the file; the host starts a copy at once.
    await until(
      `return document.querySelector('[data-testid="proxy-progress"]') !== null;`,
      30_000,
    );
    const original = (await app.invoke("media:url", { path: unplayable() })).value as string;
    await until(
      `const p = document.querySelector('[data-testid="proxy-progress"] progress');
       return p && p.value > 0;`,
      30_000,
    );
    await app.screenshot("desktop-player-making-copy.png");
    await tap("cancel-proxy");
    await until(`return document.querySelector('[data-testid="make-proxy"]') !== null;`);
    expect(
      await app.execute(
        `return document.querySelector('[data-testid="player-error"]').textContent;`,
      ),
    ).toBe("This file cannot be played here.");
    // Nothing of the cancelled copy is left in the cache.
    expect(cacheFiles()).toEqual([]);

    await tap("make-proxy");
    await until(
      `const v = document.querySelector('[data-testid="player-video"]');
       return v && v.readyState >= 2 && v.videoWidth === 640;`,
      120_000,
    );
    expect(cacheFiles()).toHaveLength(1);
    expect(cacheFiles()[0]).toMatch(/\.mp4$/);
    const copy = await playingFrom();
    expect(copy).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/media\/[0-9a-f]{32}$/);
    expect(copy).not.toBe(original);
    expect(
      await app.execute(`return document.querySelector('[data-testid="player-error"]');`),
    ).toBe(null);
    // The copy keeps the source's times: the timeline's seek lands on the same second.
    await clickTimeline(0.5);
    expect(Math.abs((await settledTime()) - 30)).toBeLessThanOrEqual(1 / FPS);
    await tap("play-toggle");
    await until(
      `return document.querySelector('[data-testid="player-video"]').currentTime > 30.5;`,
    );
    await tap("play-toggle");

    // Opened again, the kept copy plays without being made again.
    await open(clip);
    await until(
      `const v = document.querySelector('[data-testid="player-video"]');
       return v && v.readyState >= 2 && v.videoWidth === arguments[0];`,
      30_000,
      WIDTH,
    );
    await app.execute(`window.__progressSeen = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="proxy-progress"] progress')?.value > 0) window.__progressSeen = true;
      }).observe(document.body, { subtree: true, childList: true, attributes: true });`);
    await open(unplayable());
    await until(
      `const v = document.querySelector('[data-testid="player-video"]');
       return v && v.readyState >= 2 && v.videoWidth === 640;`,
      30_000,
    );
    expect(await playingFrom()).toBe(copy);
    expect(await app.execute(`return window.__progressSeen;`)).toBe(false);
    expect(cacheFiles()).toHaveLength(1);
  });
});
