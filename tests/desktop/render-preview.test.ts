// "Render a preview" in the real window when it does not go well: FFmpeg fails on the render, or
// the user cancels it. The user sees why (or nothing, for a cancel), the controls work again, and
// nothing of the preview is left in the cache or the temporary folder. The app's tool folder
// holds a stand-in FFmpeg that passes every run to the real one, except the render's runs (they
// write a .part file) while the test asks it to fail or to hang.
import { execFileSync } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServices, type FakeServiceServer } from "../../ui/e2e/editorHarness";
import { DesktopApp, makeClip, requireBuiltApp, waitFor } from "./webdriver";

let work: string;
let tools: string;
let temp: string;
let services: FakeServiceServer;
let app: DesktopApp;

const FAILURE = "moov atom not found";

/** Which tool the launcher would run for `name` without the stand-in. */
const realTool = (name: string) =>
  execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();

function installTools(folder: string) {
  mkdirSync(folder);
  writeFileSync(
    join(folder, "ffmpeg"),
    `#!/bin/sh
mode=$(cat "${folder}/mode" 2>/dev/null)
for arg in "$@"; do
  case "$arg" in
    *.part)
      case "$mode" in
        fail) echo "[mov,mp4 @ 0x1] ${FAILURE}" >&2; exit 1 ;;
        hang) echo $$ >> "${folder}/hung"; exec sleep 300 ;;
      esac ;;
  esac
done
exec ${realTool("ffmpeg")} "$@"
`,
  );
  chmodSync(join(folder, "ffmpeg"), 0o755);
  symlinkSync(realTool("ffprobe"), join(folder, "ffprobe"));
}

const setMode = (mode: "fail" | "hang" | "") => writeFileSync(join(tools, "mode"), mode);

/** The runs the stand-in holds hanging that are still alive. */
function hungRuns(): number[] {
  const file = join(tools, "hung");
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map(Number)
    .filter((pid) => {
      try {
        process.kill(pid, 0);
        return true;
      } catch {
        return false;
      }
    });
}

/** Every file and folder under `folder`, relative to it. */
function listAll(folder: string): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true, encoding: "utf8" }).map((p) =>
    relative(folder, join(folder, p)),
  );
}

/**
 * What a preview that did not finish may have left: its video or captions in the player cache,
 * partial files anywhere in the cache, the engine's work folder in the temporary folder.
 */
function leftovers(): string[] {
  const cache = join(app.dataHome, "cache");
  return [
    ...listAll(cache).filter((p) => /(^|\/)preview-|\.part$/.test(p)),
    ...listAll(temp).filter((p) => /(^|\/)render-/.test(p)),
  ];
}

const shown = (testId: string) =>
  app.execute<string | null>(
    `const el = document.querySelector('[data-testid="' + arguments[0] + '"]');
     return el && el.textContent;`,
    testId,
  );

async function renderPreviewReady() {
  return app.execute<boolean>(
    `const b = document.querySelector('[data-testid="render-preview"]');
     return b !== null && !b.disabled &&
       document.querySelector('[data-testid="preview-rendering"]') === null;`,
  );
}

beforeAll(async () => {
  requireBuiltApp();
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-preview-"));
  tools = join(work, "tools");
  installTools(tools);
  // The engine's work folders go to a private folder under TMPDIR (no runtime folder is set
  // here), where the test can look.
  temp = join(work, "tmp");
  mkdirSync(temp);
  makeClip(join(work, "clip.mp4"), "testsrc2=size=320x180:rate=25:duration=8", 8, ["-g", "25"]);
  services = await startFakeServices({ corsOrigin: "crovin://localhost" });
  app = await DesktopApp.start({
    env: {
      CROVIN_BACKEND_URL: services.url,
      CROVIN_API_BASE_URL: services.url,
      CVORIN_FFMPEG_DIR: tools,
      TMPDIR: temp,
      XDG_RUNTIME_DIR: "",
    },
  });
  await app.signIn(services.services.user.email, services.services.password);
  await app.invoke("automation:set_dialog_answers", { open: [join(work, "clip.mp4")] });
  await app.press("Import video");
  await app.until(
    `const v = document.querySelector('[data-testid="player-video"]');
     return v && v.readyState >= 2;`,
    30_000,
  );
}, 120_000);

afterAll(async () => {
  if (tools) setMode("");
  for (const pid of tools ? hungRuns() : []) process.kill(pid, "SIGKILL");
  await app?.stop();
  if (app) rmSync(app.dataHome, { recursive: true, force: true });
  await services?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("render a preview, when it does not go well", () => {
  it("shows why FFmpeg failed, leaves nothing behind, and the controls work again", async () => {
    setMode("fail");
    await app.click('[data-testid="render-preview"]');
    const message = await app.until<string>(
      `const el = document.querySelector('[data-testid="preview-error"]');
       return el && el.textContent;`,
      60_000,
    );
    expect(message).toMatch(/^render failed \(ffmpeg exited .*\): \[mov,mp4 @ 0x1\] /);
    expect(message.endsWith(FAILURE)).toBe(true);
    expect(await shown("preview-rendering")).toBeNull();
    expect(leftovers()).toEqual([]);

    // The player still plays, and the button renders again.
    expect(await renderPreviewReady()).toBe(true);
    await app.click('[data-testid="play-toggle"]');
    await app.until(
      `return document.querySelector('[data-testid="player-video"]').currentTime > 0.5;`,
    );
    await app.click('[data-testid="play-toggle"]');
    await app.until(`return document.querySelector('[data-testid="player-video"]').paused;`);
  });

  it("cancels: no message, the engine's runs end, and nothing is left on disk", async () => {
    setMode("hang");
    await app.click('[data-testid="render-preview"]');
    await app.until(`return document.querySelector('[data-testid="preview-rendering"]') !== null;`);
    // The earlier failure's message goes when a new preview starts.
    expect(await shown("preview-error")).toBeNull();
    await waitFor(async () => hungRuns().length > 0, 60_000);
    // While it runs, the engine's work folder is where the checks below look.
    expect(
      leftovers().some((p) => /(^|\/)render-/.test(p)),
      leftovers().join(" "),
    ).toBe(true);
    await app.click('[data-testid="cancel-preview"]');
    await app.until(`return document.querySelector('[data-testid="render-preview"]') !== null;`);
    await waitFor(async () => hungRuns().length === 0, 20_000);
    // The engine cleans up after its runs have ended; wait for it rather than race it.
    await waitFor(async () => leftovers().length === 0, 20_000).catch(() => undefined);
    expect(leftovers()).toEqual([]);
    // A cancel is not a failure: nothing to read, even after the engine has told its end.
    expect(await shown("preview-error")).toBeNull();
    expect(await renderPreviewReady()).toBe(true);

    // Asked again with FFmpeg working, the preview renders and plays.
    setMode("");
    await app.click('[data-testid="render-preview"]');
    const size = await app.until<number[]>(
      `const v = document.querySelector('[data-testid="rendered-preview"]');
       return v && v.readyState >= 1 && [v.videoWidth, v.videoHeight];`,
      120_000,
    );
    expect(size).toEqual([640, 360]);
    await app.click('[data-testid="close-rendered-preview"]');
    expect(listAll(join(app.dataHome, "cache")).filter((p) => /\.part$/.test(p))).toEqual([]);
  });
});
