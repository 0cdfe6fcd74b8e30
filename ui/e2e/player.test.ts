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

  it("shows the playable copy's and the rendered preview's controls in its language, mirrored", async () => {
    const path = "/videos/interview.mov";
    const before = (a: { x: number }, b: { x: number }) =>
      locale === "en" ? a.x < b.x : a.x > b.x;
    const box = async (testId: string) => (await page.getByTestId(testId).boundingBox())!;
    const page = await openPage(harness, locale);
    await signIn(page, harness);
    await hostAnswers(page, "dialog:open", { ok: path });
    await hostAnswers(page, "import_media", { ok: probeReport(20) });
    // An address the browser cannot play: the page asks for a playable copy by itself.
    await hostAnswers(page, "media:url", { ok: "data:video/mp4;base64,AAAA" });
    await hostAnswers(page, "media_overview", { ok: null });
    await hostAnswers(page, "make_proxy", { ok: null });
    await hostAnswers(page, "cancel_proxy", { ok: null });
    await page.getByRole("button", { name: table.importVideo, exact: true }).click();

    await page.getByTestId("proxy-progress").waitFor();
    expect((await hostCalls(page, "make_proxy")).map((c) => c.args)).toEqual([
      { path, durationMs: 20000 },
    ]);
    await hostEmit(page, "proxy-progress", { path, percent: 40 });
    const progress = page.getByTestId("proxy-progress");
    await expect.poll(() => progress.locator("progress").getAttribute("value")).toBe("40");
    expect(await progress.getByRole("status").textContent()).toBe(table.player.makingProxy);
    expect(await progress.locator('[dir="ltr"]').textContent()).toBe("40%");
    expect(await page.getByTestId("cancel-proxy").textContent()).toBe(table.cancel);
    expect(
      before((await progress.getByRole("status").boundingBox())!, await box("cancel-proxy")),
    ).toBe(true);

    await page.getByTestId("cancel-proxy").click();
    await expect.poll(async () => (await hostCalls(page, "cancel_proxy")).length).toBe(1);
    await hostEmit(page, "proxy-made", { path, cancelled: true });
    await expect
      .poll(() => page.getByTestId("player-error").textContent())
      .toBe(table.player.cannotPlay);
    expect(await page.getByTestId("make-proxy").textContent()).toBe(table.player.makeProxy);
    expect(before(await box("player-error"), await box("make-proxy"))).toBe(true);

    // "Render a preview": its progress, then the rendered file over the picture.
    await hostAnswers(page, "render_preview", { ok: "/cache/preview-1.mp4" });
    await hostAnswers(page, "media:url", { ok: "data:video/mp4;base64,AAAA" });
    expect(await page.getByTestId("render-preview").textContent()).toBe(table.player.renderPreview);
    await page.getByTestId("render-preview").click();
    await page.getByTestId("preview-rendering").waitFor();
    await hostEmit(page, "preview-progress", { path: "/cache/preview-1.mp4", percent: 30 });
    const rendering = page.getByTestId("preview-rendering");
    await expect.poll(() => rendering.locator('[dir="ltr"]').textContent()).toBe("30%");
    expect(await rendering.textContent()).toBe(
      `${table.player.renderingPreview}30%${table.cancel}`,
    );
    expect(before(await box("play-toggle"), await box("cancel-preview"))).toBe(true);
    expect(before(await box("cancel-preview"), await box("preview-toggle"))).toBe(true);
    await hostEmit(page, "preview-done", { path: "/cache/preview-1.mp4" });
    await page.getByTestId("rendered-preview").waitFor();
    expect((await hostCalls(page, "media:url")).at(-1)!.args).toEqual({
      path: "/cache/preview-1.mp4",
      preview: true,
    });
    expect(await page.getByTestId("close-rendered-preview").textContent()).toBe(
      table.player.closeRenderedPreview,
    );
    expect(before(await box("play-toggle"), await box("close-rendered-preview"))).toBe(true);

    // Time reads left to right in both languages.
    const time = page.getByTestId("player-time");
    expect(await time.getAttribute("dir")).toBe("ltr");
    expect(await time.textContent()).toBe("0:00.0 / 0:20.0");
    await page.screenshot({ path: join(artifactsDir, `player-copy-preview-${locale}.png`) });
    await page.getByTestId("close-rendered-preview").click();
    await expect.poll(() => page.getByTestId("rendered-preview").count()).toBe(0);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });
});
