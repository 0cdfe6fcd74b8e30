// The player, timeline and step list of the built page in Debian's chromium with a fake host:
// time runs left to right in both languages while the controls around it mirror in Arabic.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { translations } from "../src/i18n/translations";
import {
  artifactsDir,
  errorsOf,
  hostAnswers,
  hostCalls,
  hostEmit,
  openPage,
  probeReport,
  signIn,
  useHarness,
} from "./editorHarness";

const harness = useHarness();

// A 4×1 grey JPEG-sized stand-in: any image will do for the strip.
const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

describe.each(["en", "ar"] as const)("the player in %s", (locale) => {
  const table = translations[locale];
  const s = table.secondsShort;

  it("lays out the player, the timeline and the steps with their times", async () => {
    const page = await openPage(harness, locale);
    await signIn(page, harness);
    await hostAnswers(page, "dialog:open", { ok: "/videos/talk.mp4" });
    await hostAnswers(page, "import_media", { ok: probeReport(20) });
    await hostAnswers(page, "media:url", { err: "not an opened file: /videos/talk.mp4" });
    await hostAnswers(page, "media_overview", { ok: null });
    await page.getByRole("button", { name: table.importVideo, exact: true }).click();
    await page.getByTestId("player-card").waitFor();

    // The page asked for the file's address and its overview, and shows a refusal as it came.
    expect((await hostCalls(page, "media:url")).map((c) => c.args)).toEqual([
      { path: "/videos/talk.mp4" },
    ]);
    expect((await hostCalls(page, "media_overview"))[0].args).toEqual({
      path: "/videos/talk.mp4",
      durationMs: 20000,
      thumbnails: 48,
      peaks: 1200,
    });
    await expect
      .poll(() => page.getByTestId("player-error").textContent())
      .toBe("not an opened file: /videos/talk.mp4");

    await hostEmit(page, "media-overview", {
      path: "/videos/talk.mp4",
      thumbnails: PIXEL,
      count: 48,
      peaks: [0.1, 0.8, 0.3],
    });
    await page.getByTestId("timeline-thumbnails").waitFor();
    await page.getByTestId("timeline-waveform").waitFor();

    expect(await page.getByTestId("app").getAttribute("dir")).toBe(locale === "ar" ? "rtl" : "ltr");
    expect(await page.getByTestId("timeline-area").getAttribute("dir")).toBe("ltr");
    const start = (await page.getByTestId("trim-handle-start").boundingBox())!;
    const end = (await page.getByTestId("trim-handle-end").boundingBox())!;
    expect(start.x).toBeLessThan(end.x);
    expect(await page.getByTestId("preview-toggle").textContent()).toBe(table.player.previewEdit);
    // The play button sits at the inline start: left in English, right in Arabic.
    const play = (await page.getByTestId("play-toggle").boundingBox())!;
    const preview = (await page.getByTestId("preview-toggle").boundingBox())!;
    expect(play.x < preview.x).toBe(locale === "en");

    expect(await page.getByTestId("plan-step").allTextContents()).toEqual([
      `${table.stepTypes.keep} · 0.0${s} – 20.0${s}`,
      `${table.stepTypes.grade} · 0.0${s} – 20.0${s} · ${table.luts.cinematic}`,
    ]);
    // Moving the trim slider moves the handle: one value.
    await page.getByTestId("trim-start").fill("5");
    await expect
      .poll(async () => (await page.getByTestId("trim-handle-start").boundingBox())!.x)
      .toBeGreaterThan(start.x + 50);
    expect(await page.getByTestId("trim-handle-start").getAttribute("aria-valuenow")).toBe("5");

    // Keys typed into a field stay there; elsewhere they are the editor's.
    await page.keyboard.press("?");
    expect(await page.getByTestId("keyboard-help").count()).toBe(0);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("?");
    await page.getByTestId("keyboard-help").waitFor();
    expect(await page.getByTestId("keyboard-help").textContent()).toContain(table.player.keyTrim);
    await page.screenshot({ path: join(artifactsDir, `player-${locale}.png`) });
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByTestId("keyboard-help").count()).toBe(0);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });
});
