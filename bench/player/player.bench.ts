// Player figures, printed: first frame on screen after importing a 1080p H.264 clip; thumbnails
// and waveform of a 10-minute 1080p file (made, then from the cache); memory (PSS) of all the
// app's processes while a 1080p clip plays against the idle editor.
// Run: npx vitest run --config bench/player/vitest.config.ts   (after a build)
// CROVIN_BENCH_LONG names an existing 10-minute file to skip generating one.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { startFakeServices } from "../../ui/e2e/editorHarness";
import { binDir, DesktopApp, makeClip, waitFor } from "../../tests/desktop/webdriver";

const sleep = (ms: number) => new Promise((go) => setTimeout(go, ms));

function clip1080(path: string, seconds: number) {
  makeClip(path, `testsrc2=size=1920x1080:rate=30:duration=${seconds}`, seconds, [
    "-preset",
    "ultrafast",
    "-g",
    "60",
  ]);
}

/** Every process below `root` (the WebDriver), which includes the app and its web processes. */
function descendants(root: number): number[] {
  const parents = new Map<number, number>();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const found: number[] = [];
  const walk = (pid: number) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return found;
}

function pssMiB(pids: number[]): number {
  let kib = 0;
  for (const pid of pids) {
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (comm === "WebKitWebDriver") continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      kib += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

/** The time from sending media_overview to its event, with a cache folder of its own. */
async function overviewSeconds(file: string, cache: string): Promise<number> {
  const child = spawn(join(binDir, "crovin"), ["--bridge-stdio"], {
    env: { ...process.env, XDG_CACHE_HOME: cache },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const started = performance.now();
  const done = new Promise<number>((resolve, reject) => {
    let text = "";
    child.stdout!.on("data", (data) => {
      text += String(data);
      const lines = text.split("\n");
      text = lines.pop() ?? "";
      for (const line of lines) {
        if (line.includes('"media-overview"')) {
          const payload = JSON.parse(line).payload;
          if (payload.error) reject(new Error(payload.error));
          else resolve((performance.now() - started) / 1000);
        }
      }
    });
  });
  child.stdin!.write(
    JSON.stringify({
      id: 1,
      cmd: "media_overview",
      args: { path: file, durationMs: 600_000, thumbnails: 48, peaks: 1200 },
    }) + "\n",
  );
  const seconds = await done;
  child.stdin!.end();
  child.kill();
  return seconds;
}

/** Milliseconds from pressing the import button. */
interface Timing {
  imported: number;
  poster: number | null;
  video: number;
}

it("measures the player", async () => {
  const work = mkdtempSync(join(tmpdir(), "crovin-player-bench-"));
  const clip = join(work, "clip1080.mp4");
  clip1080(clip, 30);
  const warm = join(work, "warm1080.mp4");
  clip1080(warm, 5);
  let long = process.env.CROVIN_BENCH_LONG ?? "";
  if (!long || !existsSync(long)) {
    long = join(work, "long1080.mp4");
    clip1080(long, 600);
  }

  const made = await overviewSeconds(long, join(work, "cache"));
  const cached = await overviewSeconds(long, join(work, "cache"));

  const services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  const app = await DesktopApp.start({
    env: { CROVIN_BACKEND_URL: services.url, CROVIN_API_BASE_URL: services.url },
  });
  const until = <T>(script: string, timeoutMs = 60_000) =>
    waitFor(() => app.execute<T>(script), timeoutMs);
  try {
    await until(`return document.querySelector('input[type="email"]') !== null;`);
    await app.execute(
      `const set = (sel, v) => { const el = document.querySelector(sel);
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, v);
         el.dispatchEvent(new Event("input", { bubbles: true })); };
       set('input[type="email"]', arguments[0]); set('input[type="password"]', arguments[1]);`,
      services.services.user.email,
      services.services.password,
    );
    await app.execute(
      `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sign in").click();`,
    );
    await until(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Import video");`,
    );
    // The page notes when an import was pressed, when the host's picture of the first frame
    // was on screen, and when the video had decoded its own first frame.
    const importAndTime = async (file: string, button: string) => {
      await app.invoke("automation:set_dialog_answers", { open: [file] });
      return app.executeAsync<Timing>(
        `const [file, button, done] = arguments;
         const pressed = performance.now();
         let poster = null;
         let imported = null;
         const notePoster = () => {
           const img = document.querySelector('[data-testid="player-poster"]');
           if (poster === null && img && img.complete && img.naturalWidth > 0) poster = performance.now() - pressed;
         };
         const watch = () => {
           notePoster();
           const v = document.querySelector('[data-testid="player-video"]');
           if (!v || !v.src || v.dataset.seen === v.src) return false;
           v.dataset.seen = v.src;
           // The import's answer is in and the page has given the video its address.
           imported = performance.now() - pressed;
           const finish = () => { notePoster(); done({ imported, poster, video: performance.now() - pressed }); };
           if (v.readyState >= 2) finish();
           else v.addEventListener("loadeddata", finish, { once: true });
           return true;
         };
         const observer = new MutationObserver(() => watch() && observer.disconnect());
         observer.observe(document.body, { subtree: true, childList: true, attributes: true });
         document.addEventListener("load", notePoster, true);
         [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === button).click();`,
        file,
        button,
      );
    };
    // The first media of a session also waits for GStreamer to load its plugins.
    const cold = await importAndTime(warm, "Import video");
    await sleep(2000);
    const first = await importAndTime(clip, "Change");
    const shown = (t: Timing) =>
      (t.poster !== null && t.poster < t.video
        ? `${t.poster.toFixed(0)} ms (the host's picture of it; the video's own ${t.video.toFixed(0)} ms)`
        : `${t.video.toFixed(0)} ms (the video's own)`) +
      `; the import answered and the address was set at ${t.imported.toFixed(0)} ms`;

    const pids = () => descendants((app as unknown as { driver: { pid: number } }).driver.pid);
    await sleep(3000);
    const idle: number[] = [];
    for (let i = 0; i < 5; i++, await sleep(500)) idle.push(pssMiB(pids()));
    await app.click('[data-testid="play-toggle"]');
    await until(`return document.querySelector('[data-testid="player-video"]').currentTime > 1;`);
    await sleep(2000);
    const playing: number[] = [];
    for (let i = 0; i < 5; i++, await sleep(500)) playing.push(pssMiB(pids()));
    const stillPlaying = await app.execute<boolean>(
      `return !document.querySelector('[data-testid="player-video"]').paused;`,
    );
    const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1];

    console.log(`first frame on screen after import (1080p H.264, 30 s): ${shown(first)}`);
    console.log(`  first media of the session: ${shown(cold)}`);
    console.log(`load average at the end: ${readFileSync("/proc/loadavg", "utf8").trim()}`);
    console.log(
      `thumbnails + waveform, 10-minute 1080p: ${made.toFixed(2)} s made, ${cached.toFixed(2)} s cached`,
    );
    console.log(
      `PSS of the app's processes: idle editor ${median(idle).toFixed(1)} MiB, playing ${median(playing).toFixed(1)} MiB, ratio ${(median(playing) / median(idle)).toFixed(2)}${stillPlaying ? "" : " (playback had stopped)"}`,
    );
    expect(first.video).toBeGreaterThan(0);
  } finally {
    await app.stop();
    rmSync(app.dataHome, { recursive: true, force: true });
    await services.close();
    rmSync(work, { recursive: true, force: true });
  }
});
