// Keeping the edit, in the real window under Xvfb: edit, close the window, reopen it and find the
// edit as it was; undo and redo with the keyboard and the buttons; a video that moved since is
// located; a file named on the command line or dropped on the window opens.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServiceServer } from "../../ui/e2e/editorHarness";
import { DesktopApp, makeClip, requireBuiltApp } from "./webdriver";

const CONTROL = "\uE009";
const SHIFT = "\uE008";

let work: string;
let dataHome: string;
let clip: string;
let services: FakeServiceServer;
let app: DesktopApp | null = null;

const until = <T>(script: string, timeoutMs = 20_000, ...args: unknown[]) =>
  app!.until<T>(script, timeoutMs, ...args);

const press = (text: string) => app!.press(text);
const setValue = (selector: string, value: string | number) => app!.setValue(selector, value);

const testId = (id: string) => `[data-testid="${id}"]`;
const present = (id: string, timeoutMs = 30_000) =>
  until(`return document.querySelector(arguments[0]) !== null;`, timeoutMs, testId(id));
const textOf = (id: string) =>
  app!.execute<string | null>(
    `const el = document.querySelector(arguments[0]); return el ? el.textContent : null;`,
    testId(id),
  );

/** What the editor shows of the edit: the controls a user would look at. */
const editOnScreen = () =>
  app!.execute<Record<string, unknown>>(`
    const pressed = (label) => {
      const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
      return b ? b.getAttribute("aria-pressed") ?? b.getAttribute("aria-checked") : null;
    };
    const struck = [...document.querySelectorAll('[data-testid="word-chips"] button')]
      .filter((b) => b.getAttribute("aria-pressed") === "true")
      .map((b) => b.textContent);
    return {
      file: document.querySelector('[data-testid="file-name"]')?.textContent ?? null,
      caption: document.querySelector("#caption-input")?.value ?? null,
      trim: document.querySelector('[data-testid="trim-label"]')?.textContent ?? null,
      warm: pressed("Warm"),
      tiktok: pressed("TikTok · 9:16"),
      struck,
      cuts: document.querySelector('[data-testid="cuts-applied"]')?.textContent ?? null,
    };`);

async function launch(args: string[] = []) {
  app = await DesktopApp.start({
    dataHome,
    args,
    env: { CROVIN_BACKEND_URL: services.url, CROVIN_API_BASE_URL: services.url },
  });
}

async function close() {
  await app?.stop();
  app = null;
}

/** Leaves the autosave its second, then closes the window. */
async function closeAfterAutosave() {
  await new Promise((go) => setTimeout(go, 1500));
  await close();
}

beforeAll(async () => {
  requireBuiltApp();
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-keeping-"));
  dataHome = mkdtempSync(join(tmpdir(), "crovin-desktop-keeping-data-"));
  clip = join(work, "talk.mp4");
  makeClip(clip, "testsrc2=s=320x240:r=25:d=6", 6);
  services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  services.services.transcript = {
    status: 200,
    body: {
      words: [
        { text: "keep", startMs: 200, endMs: 900 },
        { text: "this", startMs: 1000, endMs: 1800 },
        { text: "edit", startMs: 2000, endMs: 2900 },
      ],
    },
  };
  await launch();
}, 120_000);

afterAll(async () => {
  await close();
  await services?.close();
  for (const dir of [work, dataHome]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe("keeping the edit in the desktop window", () => {
  const expected = {
    file: "talk.mp4",
    caption: "Kept",
    trim: "Trim  ·  1.0s – 5.0s",
    warm: "true",
    tiktok: "true",
    struck: ["this"],
    cuts: "Cuts applied: 1",
  };

  it("edits, undoes and redoes with keys and buttons", async () => {
    await app!.signIn(services.services.user.email, services.services.password);
    await present("import-view");
    expect(await app!.invoke("automation:set_dialog_answers", { open: [clip] })).toMatchObject({
      ok: true,
    });
    await press("Import video");
    await present("editor-view");

    await press("Transcribe this footage");
    await present("word-chips");
    await press("this");
    await press("Apply cuts to plan");
    await setValue(testId("trim-start"), 1);
    await setValue(testId("trim-end"), 5);
    await press("Warm");
    await setValue("#caption-input", "Kept");
    await press("TikTok · 9:16");
    expect(await editOnScreen()).toEqual(expected);

    // Ctrl+Z takes back the platform, Ctrl+Z the whole caption, Ctrl+Shift+Z and Ctrl+Y redo.
    await app!.execute(`document.activeElement?.blur();`);
    const pressedIs = (label: string, value: string) =>
      until(
        `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
         return b && b.getAttribute("aria-pressed") === arguments[1];`,
        20_000,
        label,
        value,
      );
    await app!.chord([CONTROL], "z");
    await pressedIs("TikTok · 9:16", "false");
    expect((await editOnScreen()).caption).toBe("Kept");
    await app!.chord([CONTROL], "z");
    await until(`return document.querySelector("#caption-input").value === "";`);
    await press("Undo");
    await pressedIs("Warm", "false");
    await app!.chord([CONTROL, SHIFT], "z");
    await pressedIs("Warm", "true");
    await app!.chord([CONTROL], "y");
    await until(`return document.querySelector("#caption-input").value === "Kept";`);
    await press("Redo");
    expect(await editOnScreen()).toEqual(expected);
    await app!.screenshot("desktop-keeping-edited.png");
  });

  it("finds the edit as it was after the window is closed and opened again", async () => {
    await closeAfterAutosave();
    const kept = JSON.parse(
      readFileSync(join(dataHome, "com.crovin.desktop", "autosave.json"), "utf8"),
    );
    expect(kept).toMatchObject({
      schemaVersion: 1,
      source: { path: clip },
      manual: { captionText: "Kept" },
    });

    await launch();
    await present("restore-card", 60_000);
    expect(await textOf("restore-card")).toContain("talk.mp4");
    await press("Restore");
    await present("editor-view");
    expect(await editOnScreen()).toEqual(expected);
    // The transcript came back from the document, not from the service again.
    expect(services.services.requests.filter((r) => r.path === "/api/transcribe")).toHaveLength(1);
    // And the undo history starts afresh with the reopened edit.
    expect(
      await app!.execute(
        `return [...document.querySelectorAll("button")].find((b) => b.textContent === "Undo").disabled;`,
      ),
    ).toBe(true);
  });

  it("asks to locate a video that moved, and opens the edit on the file found", async () => {
    await closeAfterAutosave();
    const moved = join(work, "moved-talk.mp4");
    renameSync(clip, moved);
    await launch();
    await present("restore-card", 60_000);
    await press("Restore");
    await present("source-problem");
    expect(
      await app!.execute(
        `return document.querySelector('[data-testid="source-problem"]').dataset.kind;`,
      ),
    ).toBe("missing");
    expect(await textOf("source-problem-path")).toBe(clip);
    await app!.screenshot("desktop-keeping-locate.png");
    await app!.invoke("automation:set_dialog_answers", { open: [moved] });
    await press("Locate video…");
    await present("editor-view");
    expect(await editOnScreen()).toEqual({ ...expected, file: "moved-talk.mp4" });
    renameSync(moved, clip);
  });

  it("opens a file named on the command line, and one dropped on the window", async () => {
    await closeAfterAutosave();
    const other = join(work, "other.mp4");
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=s=160x120:r=25:d=2",
      "-c:v",
      "libx264",
      "-pix_fmt",
      "yuv420p",
      other,
    ]);
    await launch([other]);
    await until(
      `return document.querySelector('[data-testid="file-name"]')?.textContent === "other.mp4";`,
      60_000,
    );
    // The recent files remember what was opened.
    expect(
      await app!.execute(`return localStorage.getItem("crovin-desktop-recent-files");`),
    ).toContain("other.mp4");

    // A drop the page does not take becomes a load of the file's URI (which a page script may
    // not start itself); the window refuses the load and opens the file instead.
    await app!.navigate("file://" + encodeURI(clip));
    await until(
      `return document.querySelector('[data-testid="file-name"]')?.textContent === "talk.mp4";`,
    );
    expect(await app!.url()).toBe("crovin://localhost/index.html");
  });
});
