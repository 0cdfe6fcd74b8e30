// The editor in Debian's chromium against the built page, with a fake native host and fake
// services: every card and button state, in English and in Arabic.
import { join } from "node:path";
import type { Page } from "playwright-core";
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

const words = [
  ["So", 0, 400],
  ["um", 450, 900],
  ["uh", 1000, 1300],
  ["today", 1500, 1800],
  ["like", 1850, 2300],
  ["we", 2400, 2600],
].map(([text, startMs, endMs]) => ({ text, startMs, endMs }));

/** Saves the whole page: the body scrolls inside the window, so grow the window to fit it. */
async function shot(page: Page, name: string) {
  const size = page.viewportSize()!;
  const height = await page.evaluate(() => {
    const body = document.querySelector('[data-testid="body"]');
    return body ? body.scrollHeight + 45 : document.documentElement.scrollHeight;
  });
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`) });
  await page.setViewportSize(size);
}

/** Signs in and imports a video; returns in the editor view. */
async function toEditor(page: Page, path: string, durationSec: number, importLabel: string) {
  await signIn(page, harness);
  await hostAnswers(page, "dialog:open", { ok: path });
  await hostAnswers(page, "import_media", { ok: probeReport(durationSec) });
  await page.getByRole("button", { name: importLabel, exact: true }).click();
  await page.getByTestId("editor-view").waitFor();
}

describe.each(["en", "ar"] as const)("editor in %s", (locale) => {
  const T = translations[locale];
  const s = T.secondsShort;
  const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

  it("chooses the view from the session, then imports", async () => {
    const page = await openPage(harness, locale);
    await expect
      .poll(() => page.locator("html").getAttribute("dir"))
      .toBe(locale === "ar" ? "rtl" : "ltr");
    await page.locator("form").waitFor();
    await expect.poll(() => page.getByTestId("header").innerText()).toContain(T.localEditor);
    expect(await page.getByTestId("header-email").count()).toBe(0);
    await expect
      .poll(() => page.getByTestId("app").getAttribute("dir"))
      .toBe(locale === "ar" ? "rtl" : "ltr");
    const header = await page.getByTestId("header").evaluate((el) => {
      const css = getComputedStyle(el);
      return { left: css.paddingLeft, right: css.paddingRight };
    });
    expect(header).toEqual(
      locale === "ar" ? { left: "16px", right: "84px" } : { left: "84px", right: "16px" },
    );
    await shot(page, `editor-${locale}-signin`);

    await signIn(page, harness);
    await page.getByTestId("import-view").waitFor();
    expect(await page.getByTestId("header-email").innerText()).toBe(harness.services.user.email);
    await button(page, T.signOut).waitFor();
    expect(await page.getByRole("heading", { level: 1 }).innerText()).toBe(T.importTitle);

    // A cancelled dialog changes nothing.
    await button(page, T.importVideo).click();
    await expect.poll(async () => (await hostCalls(page, "dialog:open")).length).toBe(1);
    expect((await hostCalls(page, "dialog:open"))[0].args).toEqual({
      multiple: false,
      filters: [{ name: "Video", extensions: ["mp4", "mov", "mkv", "webm", "m4v"] }],
    });
    expect(await hostCalls(page, "import_media")).toEqual([]);

    // The host's failure text shows as it came.
    await hostAnswers(page, "dialog:open", { ok: "/clips/broken.mp4" });
    await hostAnswers(page, "import_media", {
      err: "ffprobe exited with code 1: Invalid data found",
    });
    await button(page, T.importVideo).click();
    await expect
      .poll(() => page.getByTestId("import-error").innerText())
      .toBe("ffprobe exited with code 1: Invalid data found");
    await shot(page, `editor-${locale}-import-error`);

    // A 30.5 s video with a Windows path.
    await hostAnswers(page, "dialog:open", { ok: "D:\\media\\talk.mp4" });
    await hostAnswers(page, "import_media", { ok: probeReport(30.5) });
    await button(page, T.importVideo).click();
    await page.getByTestId("editor-view").waitFor();
    expect((await hostCalls(page, "import_media")).at(-1)?.args).toEqual({
      path: "D:\\media\\talk.mp4",
    });
    expect(await page.getByTestId("header-file").innerText()).toBe("talk.mp4");
    expect(await page.getByTestId("file-name").innerText()).toBe("talk.mp4");
    expect(await page.getByTestId("file-facts").innerText()).toBe(`1920×1080 · 30.5${s} · h264`);
    expect(await page.getByTestId("file-facts").getAttribute("dir")).toBe("ltr");
    expect(await page.getByTestId("trim-label").textContent()).toBe(
      `${T.trim}  ·  0.0${s} – 31.0${s}`,
    );
    expect(await page.getByTestId("trim-end").inputValue()).toBe("30.5");
    expect(await page.getByTestId("import-error").count()).toBe(0);

    // A failed re-import keeps the video; its text shows in the file card.
    await hostAnswers(page, "dialog:open", { ok: "/clips/broken.mp4" });
    await hostAnswers(page, "import_media", { err: "ffprobe exited with code 1" });
    await button(page, T.change).click();
    await expect
      .poll(() => page.getByTestId("file-error").innerText())
      .toBe("ffprobe exited with code 1");
    expect(await page.getByTestId("file-name").innerText()).toBe("talk.mp4");
    await shot(page, `editor-${locale}-editor`);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("transcribes, strikes words and applies cuts", async () => {
    const page = await openPage(harness, locale);
    await toEditor(page, "/videos/talk.mp4", 20, T.importVideo);
    const card = page.getByTestId("transcript-card");
    harness.services.transcript = { status: 500, body: { message: "boom" } };
    await button(page, T.transcribeFootage).click();
    await expect
      .poll(() => card.getByRole("alert").innerText())
      .toBe("Error: transcribe request failed (500)");
    expect((await hostCalls(page, "extract_audio"))[0].args).toEqual({ path: "/videos/talk.mp4" });
    expect((await hostCalls(page, "read_and_delete_temp_audio"))[0].args).toEqual({
      path: "/tmp/crovin-speech.mp3",
    });

    harness.services.transcript = { status: 200, body: { words }, hold: true };
    await button(page, T.transcribeFootage).click();
    const busy = button(page, T.transcribing);
    await busy.waitFor();
    expect(await busy.isDisabled()).toBe(true);
    expect(await card.getByRole("alert").count()).toBe(0);
    harness.services.release();
    const chips = page.getByTestId("word-chips").getByRole("button");
    await expect.poll(() => chips.count()).toBe(6);
    expect(await button(page, T.transcribeFootage).count()).toBe(0);
    expect(await chips.nth(1).getAttribute("title")).toBe(`0.5${s}`);
    expect(await chips.nth(0).getAttribute("dir")).toBe("auto");
    const apply = button(page, T.applyTranscriptCuts);
    expect(await apply.isDisabled()).toBe(true);

    // Three adjacent words and one further word: two cuts.
    for (const i of [1, 2, 3, 5]) await chips.nth(i).click();
    expect(await page.getByTestId("deleted-count").innerText()).toBe(`4 ${T.wordsDeletedLabel}`);
    expect(await chips.nth(2).evaluate((el) => getComputedStyle(el).textDecorationLine)).toBe(
      "line-through",
    );
    expect(await page.getByTestId("cuts-applied").count()).toBe(0);
    await apply.click();
    expect(await page.getByTestId("cuts-applied").innerText()).toBe(
      `${T.transcriptCutsAppliedPrefix} 2`,
    );
    await shot(page, `editor-${locale}-transcript`);

    // Un-striking every word disables Apply and leaves the applied cuts.
    for (const i of [1, 2, 3, 5]) await chips.nth(i).click();
    expect(await page.getByTestId("deleted-count").innerText()).toBe(`0 ${T.wordsDeletedLabel}`);
    expect(await apply.isDisabled()).toBe(true);
    expect(await page.getByTestId("cuts-applied").innerText()).toBe(
      `${T.transcriptCutsAppliedPrefix} 2`,
    );

    // A new import brings the button back; an empty transcript says so.
    await hostAnswers(page, "dialog:open", { ok: "/videos/other.mp4" });
    await hostAnswers(page, "import_media", { ok: probeReport(12) });
    await button(page, T.change).click();
    await button(page, T.transcribeFootage).waitFor();
    expect(await page.getByTestId("cuts-applied").count()).toBe(0);
    harness.services.transcript = { status: 200, body: { words: [] } };
    await button(page, T.transcribeFootage).click();
    await card.getByText(T.transcriptEmpty, { exact: true }).waitFor();
    expect(await button(page, T.transcribeFootage).count()).toBe(0);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });

  it("projects, templates and the AI command", async () => {
    harness.services.projects = [];
    const page = await openPage(harness, locale);
    await toEditor(page, "/videos/talk.mp4", 20.046, T.importVideo);
    expect(await page.getByTestId("project-card").count()).toBe(0);
    await page.context().close();

    harness.services.projects = [
      { id: "p-1", name: "Launch video", status: "active", updated_at: "2026-01-01" },
      { id: "p-2", name: "مشروع", status: "active", updated_at: "2026-01-02" },
    ];
    const p2 = await openPage(harness, locale);
    await toEditor(p2, "/videos/talk.mp4", 20.046, T.importVideo);
    const select = p2.locator("#project-select");
    await select.waitFor();
    expect(await select.locator("option").allInnerTexts()).toEqual([
      T.projectUnsaved,
      "Launch video",
      "مشروع",
    ]);
    await select.selectOption("p-2");

    // Templates: four cards, their platform pills, choose and unchoose.
    const cards = p2.getByTestId("templates-card").getByRole("button");
    expect(await cards.count()).toBe(4);
    expect(await cards.nth(2).innerText()).toContain(T.templates.clean_short.name);
    expect(await cards.nth(2).innerText()).toContain(T.platformShorts);
    expect(await cards.nth(0).innerText()).toContain(T.platformYoutube);
    const command = p2.locator("#command-input");
    const generateButton = button(p2, T.generate);
    expect(await generateButton.isDisabled()).toBe(true);
    await command.fill("   ");
    expect(await generateButton.isDisabled()).toBe(true);

    await cards.nth(2).click();
    expect(await cards.nth(2).getAttribute("aria-pressed")).toBe("true");
    expect(await command.inputValue()).toBe(T.templates.clean_short.prompt);
    const platform = p2.getByRole("group", { name: T.platform });
    expect(await platform.locator('[aria-pressed="true"]').innerText()).toBe(T.platformShorts);
    await cards.nth(2).click();
    expect(await cards.nth(2).getAttribute("aria-pressed")).toBe("false");
    expect(await command.inputValue()).toBe(T.templates.clean_short.prompt);
    expect(await platform.locator('[aria-pressed="true"]').innerText()).toBe(T.platformShorts);
    await cards.nth(0).click();
    expect(await platform.locator('[aria-pressed="true"]').innerText()).toBe(T.platformYoutube);
    await shot(p2, `editor-${locale}-templates`);

    // A failed request shows its kind and message under the command row.
    harness.services.plan = { status: 500, body: { message: "down" } };
    await command.fill("  make it punchy  ");
    await generateButton.click();
    await expect
      .poll(() => p2.getByTestId("plan-error").innerText())
      .toBe("Error: plan request failed (500)");
    const sent = JSON.parse(
      harness.services.requests.filter((r) => r.path === "/api/prompt/plan").at(-1)!.body,
    );
    expect(sent).toEqual({
      command: "make it punchy",
      mediaId: "/videos/talk.mp4",
      durationSec: 20.046,
      projectId: "p-2",
      locale,
    });

    const asset = "/videos/talk.mp4";
    harness.services.plan = {
      status: 200,
      hold: true,
      body: {
        id: "plan-1",
        projectId: "p-2",
        versionId: "v-1",
        parentVersionId: null,
        createdAt: "2026-01-01T00:00:00.000Z",
        renderPreset: "custom",
        modelUsed: "crovin-planner-1",
        steps: [
          { type: "keep", range: { mediaAssetId: asset, startMs: 0, endMs: 5000 } },
          { type: "keep", range: { mediaAssetId: asset, startMs: 8000, endMs: 12000 } },
          {
            type: "caption",
            range: { mediaAssetId: asset, startMs: 0, endMs: 2000 },
            style: "kinetic",
            text: "Hello",
          },
          {
            type: "caption",
            range: { mediaAssetId: asset, startMs: 0, endMs: 2000 },
            style: "kinetic",
          },
          { type: "grade", range: { mediaAssetId: asset, startMs: 0, endMs: 5000 }, lut: "warm" },
          { type: "transition", atMs: 5000, kind: "crossfade", durationMs: 500 },
          { type: "zoom", range: { mediaAssetId: asset, startMs: 0, endMs: 5000 }, intensity: 1.5 },
        ],
      },
    };
    await generateButton.click();
    const thinking = button(p2, T.thinking);
    await thinking.waitFor();
    expect(await thinking.isDisabled()).toBe(true);
    expect(await p2.getByTestId("plan-error").count()).toBe(0);
    harness.services.release();
    const rows = p2.getByTestId("plan-row");
    await expect.poll(() => rows.count()).toBe(7);
    expect(await rows.allInnerTexts()).toEqual([
      T.stepTypes.keep,
      T.stepTypes.keep,
      `${T.stepTypes.caption} · "Hello"`,
      T.stepTypes.caption,
      `${T.stepTypes.grade} · ${T.luts.warm}`,
      `${T.stepTypes.transition} · ${T.transitionKinds.crossfade} · 5.0${s}`,
      T.stepTypes.zoom,
    ]);
    expect(await p2.getByTestId("model-used").innerText()).toBe("crovin-planner-1");
    expect(await p2.getByTestId("ai-plan").innerText()).toContain(T.aiPlanLabel);
    // `custom` is not in the platform list: no option is selected.
    expect(await platform.locator('[aria-pressed="true"]').count()).toBe(0);
    expect(await p2.getByRole("checkbox").count()).toBe(0);
    expect(await p2.locator("#caption-input").count()).toBe(0);
    await shot(p2, `editor-${locale}-ai-plan`);

    await button(p2, T.clearAiPlan).click();
    expect(await p2.getByTestId("ai-plan").count()).toBe(0);
    expect(await p2.getByRole("checkbox").count()).toBe(2);
    expect(errorsOf(p2)).toEqual([]);
    await p2.context().close();
  });

  it("manual controls, export, progress, cancel and done", async () => {
    const page = await openPage(harness, locale);
    await toEditor(page, "D:\\media\\talk.mp4", 20, T.importVideo);
    const group = (name: string) => page.getByRole("group", { name, exact: true });
    const pressed = (name: string) => group(name).locator('[aria-pressed="true"]').innerText();

    expect(await pressed(T.platform)).toBe(T.platformYoutube);
    expect(await pressed(T.qualityLabel)).toBe("1080p");
    expect(await pressed(T.colorGradeLut)).toBe(T.luts.cinematic);
    expect(await pressed(T.transitionLabel)).toBe(T.transitionNone);
    expect(await group(T.qualityLabel).getByRole("button").allInnerTexts()).toEqual([
      "1080p",
      "4K",
      "4K HDR",
    ]);
    expect(await page.getByTestId("transition-label").count()).toBe(0);

    await group(T.platform).getByRole("button", { name: T.platformTiktok }).click();
    await group(T.qualityLabel).getByRole("button", { name: "4K", exact: true }).click();
    expect(await pressed(T.qualityLabel)).toBe("4K");
    await group(T.qualityLabel).getByRole("button", { name: "1080p" }).click();
    await group(T.platform).getByRole("button", { name: T.platformYoutube }).click();

    await page.getByTestId("trim-end").fill("10");
    await page.getByTestId("trim-start").fill("12");
    expect(await page.getByTestId("trim-label").textContent()).toBe(
      `${T.trim}  ·  10.0${s} – 10.0${s}`,
    );
    await page.getByTestId("trim-start").fill("2");
    expect(await page.getByTestId("trim-label").textContent()).toBe(
      `${T.trim}  ·  2.0${s} – 10.0${s}`,
    );

    const zoom = page.getByRole("checkbox", { name: T.dynamicZoom });
    const grade = page.getByRole("checkbox", { name: T.colorGrade });
    expect(await zoom.getAttribute("aria-checked")).toBe("false");
    expect(await grade.getAttribute("aria-checked")).toBe("true");
    await grade.click();
    expect(await group(T.colorGradeLut).count()).toBe(0);
    await grade.click();
    await zoom.click();
    expect(await zoom.getAttribute("aria-checked")).toBe("true");
    await group(T.colorGradeLut).getByRole("button", { name: T.luts.warm }).click();
    await page.locator("#caption-input").fill("Hello");
    await group(T.transitionLabel)
      .getByRole("button", { name: T.transitionKinds.crossfade })
      .click();
    expect(await page.getByTestId("transition-label").textContent()).toBe(
      `${T.transitionDurationLabel}  ·  500ms`,
    );
    await page.getByTestId("transition-ms").fill("1000");
    expect(await page.getByTestId("transition-label").textContent()).toBe(
      `${T.transitionDurationLabel}  ·  1000ms`,
    );
    await shot(page, `editor-${locale}-controls`);

    // A cancelled save dialog starts nothing.
    const exportButton = button(page, T.renderExport);
    await exportButton.click();
    await expect.poll(async () => (await hostCalls(page, "dialog:save")).length).toBe(1);
    expect((await hostCalls(page, "dialog:save"))[0].args).toEqual({
      defaultPath: "crovin-export.mp4",
      filters: [{ name: "Video", extensions: ["mp4"] }],
    });
    expect(await hostCalls(page, "render_request")).toEqual([]);

    await hostAnswers(page, "dialog:save", { ok: "D:\\out\\clip.mp4" });
    await exportButton.click();
    await page.getByTestId("render-progress").waitFor();
    const [run] = await hostCalls(page, "render_request");
    const { request } = run.args;
    expect(request.outputPath).toBe("D:\\out\\clip.mp4");
    expect(request.assPath).toBe("D:\\out\\clip.ass");
    expect(request.render).toMatchObject({ burnCaptions: true });
    expect(request.plan.steps.map((step: { type: string }) => step.type)).toEqual([
      "keep",
      "zoom",
      "grade",
      "caption",
    ]);
    expect(request.plan.steps[0].range).toMatchObject({ startMs: 2000, endMs: 10000 });
    expect(request.plan.steps[1].intensity).toBe(1.3);
    expect(request.plan.steps[3].text).toBe("Hello");
    expect(await page.getByTestId("render-line").innerText()).toBe(`${T.renderingLocally} 0%`);
    expect(await exportButton.count()).toBe(0);

    await hostEmit(page, "render-progress", 40);
    await expect
      .poll(() => page.getByTestId("render-line").innerText())
      .toBe(`${T.renderingLocally} 40%`);
    await expect
      .poll(() =>
        page.getByTestId("progress-fill").evaluate((el) => (el as HTMLElement).style.width),
      )
      .toBe("40%");
    await shot(page, `editor-${locale}-rendering`);

    // Cancel asks the host and waits for its report.
    await button(page, T.cancel).click();
    await expect.poll(async () => (await hostCalls(page, "cancel_render")).length).toBe(1);
    expect(await page.getByTestId("render-progress").count()).toBe(1);
    await hostEmit(page, "render-error", "render failed (ffmpeg exited with signal 9)");
    await expect
      .poll(() => page.getByTestId("render-error").innerText())
      .toBe("render failed (ffmpeg exited with signal 9)");
    await shot(page, `editor-${locale}-render-error`);

    // A cancelled save dialog leaves the error display; a new export starts afresh.
    await exportButton.click();
    await expect.poll(async () => (await hostCalls(page, "dialog:save")).length).toBe(3);
    expect(await page.getByTestId("render-error").innerText()).toContain("signal 9");
    await hostAnswers(page, "dialog:save", { ok: "/home/me/final.mp4" });
    await exportButton.click();
    await expect
      .poll(() => page.getByTestId("render-line").innerText())
      .toBe(`${T.renderingLocally} 0%`);
    await hostEmit(page, "render-progress", 100);
    await hostEmit(page, "render-done", null);
    await expect
      .poll(() => page.getByTestId("render-done").innerText())
      .toBe(`${T.exported} final.mp4`);
    expect(await page.getByTestId("render-error").count()).toBe(0);
    await shot(page, `editor-${locale}-done`);

    // The job that never started shows the host's text beside the button.
    await hostAnswers(page, "dialog:save", { ok: "/home/me/again.mp4" });
    await hostAnswers(page, "render_request", { err: "ffmpeg not found" });
    await exportButton.click();
    await expect.poll(() => page.getByTestId("render-error").innerText()).toBe("ffmpeg not found");
    expect(await page.getByTestId("render-done").count()).toBe(0);
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });
});

describe("language and session changes", () => {
  it("switching language changes only texts; signing out keeps the editor state", async () => {
    const page = await openPage(harness, "en");
    await toEditor(page, "/videos/talk.mp4", 20, translations.en.importVideo);
    const cards = page.getByTestId("templates-card").getByRole("button");
    await cards.nth(1).click();
    const prompt = translations.en.templates.cinematic_trailer.prompt;
    await page.locator("#caption-input").fill("مرحبا");

    await page.getByRole("button", { name: "عربي" }).click();
    await expect.poll(() => page.locator("html").getAttribute("dir")).toBe("rtl");
    expect(await page.locator("html").getAttribute("lang")).toBe("ar");
    expect(await page.locator("#command-input").inputValue()).toBe(prompt);
    expect(await page.locator("#caption-input").inputValue()).toBe("مرحبا");
    expect(await page.getByRole("button", { name: translations.ar.renderExport }).count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("crovin-desktop-locale"))).toBe("ar");
    await shot(page, "editor-ar-mirrored");

    await page.getByRole("button", { name: translations.ar.signOut }).click();
    await page.locator("form").waitFor();
    expect(await page.getByTestId("header-email").count()).toBe(0);
    expect(await page.getByTestId("header-file").innerText()).toBe("talk.mp4");
    expect(harness.services.requests.some((r) => r.path.startsWith("/auth/v1/logout"))).toBe(true);

    await signIn(page, harness);
    await page.getByTestId("editor-view").waitFor();
    expect(await page.locator("#command-input").inputValue()).toBe(prompt);
    expect(await page.locator("#caption-input").inputValue()).toBe("مرحبا");
    expect(await cards.nth(1).getAttribute("aria-pressed")).toBe("true");

    await page.getByRole("button", { name: "EN" }).click();
    await expect.poll(() => page.locator("html").getAttribute("dir")).toBe("ltr");
    expect(errorsOf(page)).toEqual([]);
    await page.context().close();
  });
});
