// Preview mode at a cut, printed: how long the playhead's time stands still where the edit jumps
// over a cut stretch, and the gap between the pictures the window presented on either side of
// the cut against the usual gap between its pictures. The clip is 720p with a single key frame,
// so a seek to the far side of the cut has to decode from the start: the worst case for a jump.
// Run: npx vitest run --config bench/player/vitest.config.ts bench/player/preview-cut.bench.ts
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { startFakeServices } from "../../ui/e2e/editorHarness";
import {
  DesktopApp,
  makeClip,
  noteVideoTimes,
  requireBuiltApp,
} from "../../tests/desktop/webdriver";

const RUNS = 6;
const CUT_FROM = 2;
const CUT_TO = 3;

type Frame = [clockMs: number, mediaTime: number, shown: boolean];
const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1];

it("measures preview mode at a cut", async () => {
  requireBuiltApp();
  const work = mkdtempSync(join(tmpdir(), "crovin-preview-cut-"));
  const clip = join(work, "clip.mp4");
  makeClip(clip, "testsrc2=size=1280x720:rate=25:duration=8", 8, ["-g", "250"]);
  const services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  services.services.transcript = {
    status: 200,
    body: {
      words: [
        { text: "one", startMs: 500, endMs: 1800 },
        { text: "two", startMs: CUT_FROM * 1000, endMs: CUT_TO * 1000 },
        { text: "three", startMs: 3100, endMs: 4500 },
      ],
    },
  };
  const app = await DesktopApp.start({
    env: { CROVIN_BACKEND_URL: services.url, CROVIN_API_BASE_URL: services.url },
  });
  try {
    await app.signIn(services.services.user.email, services.services.password);
    await app.invoke("automation:set_dialog_answers", { open: [clip] });
    await app.press("Import video");
    await app.until(
      `const v = document.querySelector('[data-testid="player-video"]'); return v && v.readyState >= 2;`,
      60_000,
    );
    await app.press("Transcribe this footage");
    await app.until(
      `return document.querySelectorAll('[data-testid="word-chips"] > button').length === 3;`,
    );
    await app.click('[data-testid="word-chips"] > button:nth-child(2)');
    await app.press("Apply cuts to plan");
    await app.until(
      `return document.querySelectorAll('[data-testid="timeline-cut"]').length === 1;`,
    );
    await app.click('[data-testid="preview-toggle"]');
    // Every picture the window presents, from either video, and whether it was the shown one.
    await app.execute(`
      window.__frames = [];
      const watch = () => {
        for (const v of document.querySelectorAll("video")) {
          if (v.__watched) continue;
          v.__watched = true;
          const onFrame = (now, meta) => {
            window.__frames.push([now, meta.mediaTime, v.dataset.testid === "player-video"]);
            v.requestVideoFrameCallback(onFrame);
          };
          v.requestVideoFrameCallback(onFrame);
        }
      };
      watch();
      new MutationObserver(watch).observe(document.body, { subtree: true, childList: true });`);

    const stalls: number[] = [];
    const cutGaps: number[] = [];
    const usualGaps: number[] = [];
    for (let run = 0; run < RUNS; run++) {
      const width = await app.execute<number>(
        `const area = document.querySelector('[data-testid="timeline-area"]');
         area.scrollIntoView({ block: "center" });
         return area.getBoundingClientRect().width;`,
      );
      await app.pointer('[data-testid="timeline-area"]', [
        [Math.round((1.2 / 8 - 0.5) * width), 0],
      ]);
      await new Promise((go) => setTimeout(go, 1500));
      await app.execute("window.__frames.length = 0;");
      await app.execute(noteVideoTimes(4));
      await app.click('[data-testid="play-toggle"]');
      await app.until(
        `return document.querySelector('[data-testid="player-video"]').currentTime > 3.8;`,
      );
      await app.click('[data-testid="play-toggle"]');

      const times = await app.execute<[number, number][]>("return window.__times;");
      const before = times.filter(([, t]) => t < CUT_FROM).at(-1)!;
      const after = times.find(([, t]) => t > CUT_TO + 0.2)!;
      const stall = after[0] - before[0] - (CUT_FROM - before[1] + after[1] - CUT_TO) * 1000;
      const frames = (await app.execute<Frame[]>("return window.__frames;")).filter(
        ([clock, , shown]) => shown && clock >= times[0][0],
      );
      const lastKept = frames.filter(([, t]) => t < CUT_FROM).at(-1);
      const landed = frames.find(([, t]) => t >= CUT_TO);
      const kept = frames.filter(([, t]) => t < CUT_FROM);
      const gaps = kept.slice(1).map(([clock], i) => clock - kept[i][0]);
      const cutShown = frames.filter(([, t]) => t >= CUT_FROM && t < CUT_TO).map(([, t]) => t);
      stalls.push(stall);
      if (lastKept && landed) cutGaps.push(landed[0] - lastKept[0]);
      if (gaps.length) usualGaps.push(median(gaps));
      console.log(
        `run ${run}: time stood still ${stall.toFixed(0)} ms; pictures ${lastKept?.[1]} s → ` +
          `${landed?.[1]} s ${lastKept && landed ? (landed[0] - lastKept[0]).toFixed(0) : "?"} ms ` +
          `apart (usual gap ${gaps.length ? median(gaps).toFixed(0) : "?"} ms); ` +
          `pictures from inside the cut: ${cutShown.length ? cutShown.join(", ") : "none"}`,
      );
    }
    console.log(
      `preview cut, medians of ${RUNS} runs: time stood still ${median(stalls).toFixed(0)} ms; ` +
        `pictures across the cut ${median(cutGaps).toFixed(0)} ms apart, ` +
        `usually ${median(usualGaps).toFixed(0)} ms; load average ` +
        readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" "),
    );
    expect(stalls.length).toBe(RUNS);
  } finally {
    await app.stop();
    rmSync(app.dataHome, { recursive: true, force: true });
    await services.close();
    rmSync(work, { recursive: true, force: true });
  }
});
