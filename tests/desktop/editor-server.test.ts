// The editor in the real desktop window against the real local service (crovin-server), driven
// through WebDriver: sign up with a full name, list a project added from the terminal, import a
// spoken clip, transcribe it, generate a plan from a style template and export that plan.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  client,
  PUBLIC_KEY,
  type RunningServer,
  removeDir,
  runServerCommand,
  serverBinary,
  startServer,
  uniqueEmail,
} from "../../server/tests/harness";
import { clipWithAudio, durationSec, fliteSpeech } from "../../server/tests/media";
import { binDir, DesktopApp, waitFor } from "./webdriver";

const SPOKEN = "hello world. this is a short test of the video editor. thank you for watching.";
const PASSWORD = "correct horse battery";
const FULL_NAME = "Dana Example";
const PROJECT = "Launch teaser";

let work: string;
let server: RunningServer;
let app: DesktopApp;
let clip: string;
let clipSec: number;

function probe(file: string) {
  const json = JSON.parse(
    execFileSync(
      "ffprobe",
      ["-v", "error", "-print_format", "json", "-show_format", "-show_streams", file],
      { encoding: "utf8" },
    ),
  );
  const video = json.streams.find(
    (stream: { codec_type: string }) => stream.codec_type === "video",
  );
  return { durationSec: Number(json.format.duration), width: video?.width, height: video?.height };
}

/** Polls a script until it returns something other than null, undefined or false. */
function until<T>(script: string, timeoutMs = 20_000, ...args: unknown[]): Promise<T> {
  return waitFor(() => app.execute<T>(script, ...args), timeoutMs);
}

/** Presses the first button whose text is exactly `text`, once it is there and enabled. */
async function press(text: string, timeoutMs = 20_000) {
  await until(
    `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     if (!b || b.disabled) return false;
     b.scrollIntoView({ block: "center" });
     b.click();
     return true;`,
    timeoutMs,
    text,
  );
}

/** Types into a text box the way React hears it: a native value change and an input event. */
async function setValue(selector: string, value: string) {
  await until(`return document.querySelector(arguments[0]) !== null;`, 20_000, selector);
  await app.execute(
    `const el = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    value,
  );
}

const testId = (id: string) => `[data-testid="${id}"]`;
const textOf = (id: string) =>
  app.execute<string | null>(
    `const el = document.querySelector(arguments[0]); return el ? el.textContent : null;`,
    testId(id),
  );
const present = (id: string, timeoutMs = 20_000) =>
  until(`return document.querySelector(arguments[0]) !== null;`, timeoutMs, testId(id));
const exists = (id: string) =>
  app.execute<boolean>(`return document.querySelector(arguments[0]) !== null;`, testId(id));
const alertText = () =>
  app.execute<string | null>(
    `const el = document.querySelector('[role="alert"]'); return el ? el.textContent : null;`,
  );

/** Queues the answers the next open and save dialogs give (the app runs with --automation). */
async function answerDialogs(answers: { open?: string[]; save?: string[] }) {
  expect(await app.invoke("automation:set_dialog_answers", answers)).toEqual({
    ok: true,
    value: null,
  });
}

beforeAll(async () => {
  for (const binary of [join(binDir, "crovin"), serverBinary()]) {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build the programs first`);
  }
  work = mkdtempSync(join(tmpdir(), "crovin-desktop-server-"));
  clip = clipWithAudio(work, "speech.mp4", fliteSpeech(work, "speech.wav", SPOKEN));
  clipSec = durationSec(clip);
  // The service's default origins include the app's own (crovin://localhost).
  server = await startServer();
  app = await DesktopApp.start({
    env: {
      CROVIN_BACKEND_URL: server.url,
      CROVIN_API_BASE_URL: server.url,
      CROVIN_BACKEND_PUBLIC_KEY: PUBLIC_KEY,
    },
  });
}, 120_000);

afterAll(async () => {
  await app?.stop();
  if (app) rmSync(app.dataHome, { recursive: true, force: true });
  if (server) {
    await server.stop();
    removeDir(server.dataDir);
  }
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("the editor against crovin-server", () => {
  const email = uniqueEmail("desktop");

  it("shows the service's refusals in its own words, not as a failed load", async () => {
    // WebKit refuses an answer whose CORS headers come twice; the page would say "Load failed".
    const taken = uniqueEmail("taken");
    const registered = await client(server.url).auth.signUp({ email: taken, password: PASSWORD });
    expect(registered.error).toBeNull();
    await until(`return document.querySelector('input[type="email"]') !== null;`, 60_000);

    await setValue('input[type="email"]', taken);
    await setValue('input[type="password"]', "not the password");
    await press("Sign in");
    expect(await waitFor(alertText)).toBe("Invalid login credentials");

    await press("Don't have an account? Sign up");
    await setValue('input[name="fullName"]', FULL_NAME);
    await setValue('input[type="email"]', taken);
    await setValue('input[type="password"]', PASSWORD);
    await press("Create account");
    await until(
      `const el = document.querySelector('[role="alert"]');
       return el !== null && el.textContent === arguments[0];`,
      20_000,
      "User already registered",
    );
    await app.screenshot("desktop-editor-server-refusal.png");
    await press("Already have an account? Sign in");
  });

  it("signs up with a full name, then signs in again and lists the user's project", async () => {
    await until(`return document.querySelector('input[type="email"]') !== null;`, 60_000);
    await press("Don't have an account? Sign up");
    await setValue('input[name="fullName"]', FULL_NAME);
    await setValue('input[type="email"]', email);
    await setValue('input[type="password"]', PASSWORD);
    await press("Create account");
    await waitFor(async () => (await exists("import-view")) || (await alertText()) !== null);
    expect(await alertText()).toBeNull();
    expect(await textOf("header-email")).toBe(email);

    // The account the page created carries the name typed into the form.
    const check = client(server.url);
    const signedIn = await check.auth.signInWithPassword({ email, password: PASSWORD });
    expect(signedIn.error).toBeNull();
    expect(signedIn.data.user?.user_metadata.full_name).toBe(FULL_NAME);

    const added = runServerCommand([
      "project",
      "add",
      PROJECT,
      "--user",
      email,
      "--data",
      server.dataDir,
    ]);
    expect(added.stderr).toBe("");
    expect(added.status).toBe(0);

    // The list is read when the user changes: sign out and back in to see the new project.
    await press("Sign out");
    await until(`return document.querySelector('input[type="email"]') !== null;`);
    const inSignUpMode = await app.execute<boolean>(
      `return document.querySelector('input[name="fullName"]') !== null;`,
    );
    if (inSignUpMode) await press("Already have an account? Sign in");
    await setValue('input[type="email"]', email);
    await setValue('input[type="password"]', PASSWORD);
    await press("Sign in");
    await present("import-view");

    await answerDialogs({ open: [clip] });
    await press("Import video");
    await present("editor-view");
    await present("project-card");
    const options = await app.execute<string[]>(
      `return [...document.querySelectorAll("#project-select option")].map((o) => o.textContent);`,
    );
    expect(options.slice(1)).toEqual([PROJECT]);
    // Work inside the project from here on: transcription and planning carry its id.
    await app.execute(
      `const select = document.querySelector("#project-select");
       const option = [...select.options].find((o) => o.textContent === arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, option.value);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      PROJECT,
    );
    expect(
      await app.execute<string>(
        `const s = document.querySelector("#project-select"); return s.options[s.selectedIndex].textContent;`,
      ),
    ).toBe(PROJECT);
  });

  it("transcribes the spoken clip into word chips", async () => {
    await press("Transcribe this footage");
    await until(
      `return document.querySelector('[data-testid="word-chips"], [data-testid="transcript-error"]') !== null;`,
      60_000,
    );
    expect(await textOf("transcript-error")).toBeNull();
    const chips = await app.execute<string[]>(
      `return [...document.querySelectorAll('[data-testid="word-chips"] button')].map((b) => b.textContent);`,
    );
    const spoken = new Set(SPOKEN.replace(/[^a-z ]/g, "").split(" "));
    const heard = chips.map((word) => word.toLowerCase()).filter((word) => spoken.has(word));
    // The recogniser is not perfect on synthetic speech; most of the words come through.
    expect(heard.length).toBeGreaterThanOrEqual(Math.ceil(spoken.size / 3));
    expect(await textOf("deleted-count")).toBe("0 words deleted");
  });

  it("generates a plan from a style template and exports it", async () => {
    await until(
      `const b = document.querySelector('[data-template="clean_short"]');
       if (!b) return false;
       b.click();
       return b.getAttribute("aria-pressed") === "true";`,
    );
    const command = await app.execute<string>(
      `return document.querySelector("#command-input").value;`,
    );
    expect(command.length).toBeGreaterThan(0);
    await press("Generate");
    await until(
      `return document.querySelector('[data-testid="ai-plan"], [data-testid="plan-error"]') !== null;`,
      60_000,
    );
    expect(await textOf("plan-error")).toBeNull();
    // The badge names what produced the plan: the offline engine, following the chosen template.
    expect(await textOf("model-used")).toMatch(/clean_short/);
    const rows = await app.execute<string[]>(
      `return [...document.querySelectorAll('[data-testid="plan-row"]')].map((r) => r.textContent);`,
    );
    expect(rows.length).toBeGreaterThan(0);
    await app.execute(
      `document.querySelector('[data-testid="ai-plan"]').scrollIntoView({ block: "center" });`,
    );
    await app.screenshot("desktop-editor-server-plan.png");

    const output = join(work, "ai-plan.mp4");
    await answerDialogs({ save: [output] });
    await press("Render & export");
    const end = await until<string>(
      `const end = document.querySelector('[data-testid="render-done"], [data-testid="render-error"]');
       return end ? end.textContent : null;`,
      90_000,
    );
    expect(end).toBe("Exported → ai-plan.mp4");
    expect(existsSync(output)).toBe(true);
    await app.screenshot("desktop-editor-server-done.png");
    const info = probe(output);
    // The short-form template renders vertically.
    expect([info.width, info.height]).toEqual([1080, 1920]);
    expect(info.durationSec).toBeGreaterThan(0.5);
    expect(info.durationSec).toBeLessThanOrEqual(clipSec + 0.2);
  });
});

describe("the edit kept in the chosen project", () => {
  async function signedIn() {
    const c = client(server.url);
    const { error } = await c.auth.signInWithPassword({
      email: await app.execute<string>(
        `return document.querySelector('[data-testid="header-email"]').textContent;`,
      ),
      password: PASSWORD,
    });
    expect(error).toBeNull();
    return c;
  }

  it("holds the transcript, the plan and the source, and refuses to overwrite another window's save", async () => {
    const c = await signedIn();
    const stored = () =>
      c.from("projects").select("id, document, document_version").eq("name", PROJECT).single();
    const first = await waitFor(async () => {
      const row = (await stored()).data;
      return row?.document?.aiPlan ? row : null;
    });
    expect(first.document).toMatchObject({ schemaVersion: 1, source: { path: clip } });
    expect(first.document.transcript.words.length).toBeGreaterThan(0);

    // Another window saves over the version this one holds.
    const other = await c
      .from("projects")
      .update({
        document: { ...first.document, command: "from another window" },
        document_version: first.document_version,
      })
      .eq("id", first.id)
      .select("document_version")
      .single();
    expect(other.error).toBeNull();

    await press("4K");
    await present("save-conflict");
    expect(await textOf("save-conflict")).toBe("This project was changed in another window.");
    expect((await stored()).data!.document.command).toBe("from another window");
    await app.screenshot("desktop-editor-server-conflict.png");

    await press("Save as a copy");
    await until(
      `const s = document.querySelector("#project-select"); return s && s.options[s.selectedIndex].textContent === arguments[0];`,
      20_000,
      `${PROJECT} (copy)`,
    );
    expect(await exists("save-conflict")).toBe(false);
    const copy = await c
      .from("projects")
      .select("document, document_version")
      .eq("name", `${PROJECT} (copy)`)
      .single();
    expect(copy.data!.document).toMatchObject({
      output: { quality: "4k" },
      source: { path: clip },
    });
    expect(copy.data!.document.transcript.words).toEqual(first.document.transcript.words);
  });

  it("reopens the project after the window was closed, with the whole edit", async () => {
    // Leave the autosave its second, then close the window and open it again on the same data.
    await new Promise((go) => setTimeout(go, 1500));
    const dataHome = app.dataHome;
    await app.stop();
    app = await DesktopApp.start({
      dataHome,
      env: {
        CROVIN_BACKEND_URL: server.url,
        CROVIN_API_BASE_URL: server.url,
        CROVIN_BACKEND_PUBLIC_KEY: PUBLIC_KEY,
      },
    });
    await present("import-view", 60_000);
    await present("project-card");
    await app.execute(
      `const select = document.querySelector("#project-select");
       const option = [...select.options].find((o) => o.textContent === arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, option.value);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      `${PROJECT} (copy)`,
    );
    await present("editor-view");
    await present("ai-plan");
    expect(await textOf("model-used")).toMatch(/clean_short/);
    const chips = await app.execute<number>(
      `return document.querySelectorAll('[data-testid="word-chips"] button').length;`,
    );
    expect(chips).toBeGreaterThan(0);
    expect(
      await app.execute<string | null>(
        `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "4K");
         return b && b.getAttribute("aria-pressed");`,
      ),
    ).toBe("true");
    await app.screenshot("desktop-editor-server-reopened.png");
  });
});
