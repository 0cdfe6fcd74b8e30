// Drives the real desktop app under Xvfb through Debian's WebKitWebDriver with plain W3C
// WebDriver requests. Each DesktopApp owns its X server, driver and app process.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const binDir = resolve(process.env.CROVIN_BIN_DIR ?? "build/bin");
export const artifactsDir = resolve("test-artifacts");

export function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => done(port));
    });
  });
}

// The app passes these to the page; tests choose them explicitly.
function withoutServiceSettings(env: NodeJS.ProcessEnv): NodeJS.ProcessEnv {
  const copy = { ...env };
  for (const name of ["CROVIN_BACKEND_URL", "CROVIN_BACKEND_PUBLIC_KEY", "CROVIN_API_BASE_URL"]) {
    delete copy[name];
  }
  return copy;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function startXvfb(): Promise<{ display: string; process: ChildProcess }> {
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "pipe", "ignore"] },
  );
  const display = await new Promise<string>((done, fail) => {
    xvfb.once("error", fail);
    xvfb.once("exit", (code) => fail(new Error(`Xvfb exited with ${code}`)));
    xvfb.stdout!.once("data", (data) => done(":" + String(data).trim()));
  });
  return { display, process: xvfb };
}

export class DesktopApp {
  private constructor(
    private readonly xvfb: ChildProcess,
    private readonly driver: ChildProcess,
    private readonly base: string,
    readonly sessionId: string,
    readonly dataHome: string,
  ) {}

  // Starts the app with --automation (and `args`). `dataHome` is the XDG data home of the web
  // view's storage (a fresh folder unless given, so tests never touch the user's own); `env` adds
  // environment variables.
  static async start(
    options: { dataHome?: string; env?: Record<string, string>; args?: string[] } = {},
  ) {
    const dataHome = options.dataHome ?? mkdtempSync(join(tmpdir(), "crovin-desktop-"));
    const { display, process: xvfb } = await startXvfb();
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: {
        ...withoutServiceSettings(process.env),
        // A test names its service itself; the app never starts one on the default port.
        CROVIN_START_LOCAL_SERVICE: "0",
        ...options.env,
        DISPLAY: display,
        XDG_DATA_HOME: dataHome,
        XDG_CACHE_HOME: join(dataHome, "cache"),
        GDK_BACKEND: "x11",
        WAYLAND_DISPLAY: "",
      },
      stdio: "ignore",
    });
    const base = `http://127.0.0.1:${port}`;
    let sessionId: string;
    try {
      for (let attempt = 0; ; attempt++) {
        try {
          await fetch(`${base}/status`);
          break;
        } catch (error) {
          if (attempt > 100) throw error;
          await sleep(50);
        }
      }
      const created = await request(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": {
              binary: join(binDir, "crovin"),
              args: ["--automation", ...(options.args ?? [])],
            },
          },
        },
      });
      sessionId = (created as { sessionId: string }).sessionId;
    } catch (error) {
      driver.kill();
      xvfb.kill();
      throw error;
    }
    return new DesktopApp(xvfb, driver, base, sessionId, dataHome);
  }

  private command(method: string, path: string, body?: unknown) {
    return request(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  // Asks the view to load `url` as the user agent does for a dropped link or file. A load the
  // app refuses never finishes: the wait for it ends after `waitMs` without an error.
  async navigate(url: string, waitMs = 3000) {
    await this.command("POST", "/timeouts", { pageLoad: waitMs });
    try {
      await this.command("POST", "/url", { url });
    } catch (error) {
      if (!/timeout/i.test(String(error))) throw error;
    }
  }

  url(): Promise<string> {
    return this.command("GET", "/url") as Promise<string>;
  }

  // Runs `script` (a function body) in the page and returns its result.
  /** Polls a page script until it returns something other than null, undefined or false. */
  until<T>(script: string, timeoutMs = 20_000, ...args: unknown[]): Promise<NonNullable<T>> {
    return waitFor(() => this.execute<T>(script, ...args), timeoutMs);
  }

  /** Presses the first button whose text is exactly `text`, once it is there and enabled. */
  async press(text: string) {
    await this.until(
      `const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
       if (!b || b.disabled) return false;
       b.scrollIntoView({ block: "center" });
       b.click();
       return true;`,
      20_000,
      text,
    );
  }

  /** Types `value` into the input at `selector` the way React hears it. */
  setValue(selector: string, value: string | number) {
    return this.execute(
      `const el = document.querySelector(arguments[0]);
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, String(arguments[1]));
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      selector,
      value,
    );
  }

  /** Signs in on the sign-in page once it shows. */
  async signIn(email: string, password: string) {
    await this.until(`return document.querySelector('input[type="email"]') !== null;`, 60_000);
    await this.setValue('input[type="email"]', email);
    await this.setValue('input[type="password"]', password);
    await this.press("Sign in");
  }

  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command("POST", "/execute/sync", { script, args }) as Promise<T>;
  }

  // Runs `script` with its completion callback as the last argument.
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command("POST", "/execute/async", { script, args }) as Promise<T>;
  }

  // Calls window.__CROVIN__.invoke in the page: {ok, value} or {ok: false, error}.
  invoke(name: string, args?: unknown): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
    return this.executeAsync(
      `const [name, args, done] = arguments;
       window.__CROVIN__.invoke(name, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      name,
      args ?? {},
    );
  }

  /** The WebDriver reference of the first element matching `css`. */
  async element(css: string): Promise<Record<string, string>> {
    return (await this.command("POST", "/element", {
      using: "css selector",
      value: css,
    })) as Record<string, string>;
  }

  /** A real click (input events through the window, a user gesture) on the element's centre. */
  async click(css: string): Promise<void> {
    const id = Object.values(await this.element(css))[0];
    await this.command("POST", `/element/${id}/click`, {});
  }

  /**
   * Real pointer input: presses at the first `[x, y]` offset from the element's centre (as it
   * is before the gesture), moves through the others and releases at the last (one point: a
   * click; more: a drag).
   */
  async pointer(css: string, points: [number, number][]): Promise<void> {
    const [cx, cy] = await this.execute<[number, number]>(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return [box.left + box.width / 2, box.top + box.height / 2];`,
      css,
    );
    const moves = points.map(([x, y]) => ({
      type: "pointerMove",
      duration: 0,
      origin: "viewport",
      x: Math.round(cx + x),
      y: Math.round(cy + y),
    }));
    const [first, ...rest] = moves;
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            first,
            { type: "pointerDown", button: 0 },
            ...rest.flatMap((move) => [{ type: "pause", duration: 30 }, move]),
            // Moves can be merged on a busy machine: end with the last point once more.
            ...(rest.length > 0 ? [{ type: "pause", duration: 60 }, moves[moves.length - 1]] : []),
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
  }

  /** A PNG of one element as the window paints it. */
  async elementScreenshot(css: string): Promise<Buffer> {
    const id = Object.values(await this.element(css))[0];
    const base64 = (await this.command("GET", `/element/${id}/screenshot`)) as string;
    return Buffer.from(base64, "base64");
  }

  /** A real double click (two presses in quick succession) on the element's centre. */
  async doubleClick(css: string): Promise<void> {
    const [x, y] = await this.execute<[number, number]>(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`,
      css,
    );
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", duration: 0, origin: "viewport", x, y },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
  }

  /** Real key presses, sent to the focused element. */
  async keys(...keys: string[]): Promise<void> {
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: keys.flatMap((value) => [
            { type: "keyDown", value },
            { type: "keyUp", value },
          ]),
        },
      ],
    });
  }

  // A key chord with real key events: `modifiers` held down (WebDriver key codes such as
  // "\uE009" for Control, "\uE008" for Shift) around one key, all released afterwards.
  async chord(modifiers: string[], key: string) {
    const down = modifiers.map((value) => ({ type: "keyDown", value }));
    const up = [...modifiers].reverse().map((value) => ({ type: "keyUp", value }));
    await this.command("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [...down, { type: "keyDown", value: key }, { type: "keyUp", value: key }, ...up],
        },
      ],
    });
    await this.command("DELETE", "/actions");
  }

  async screenshot(name: string): Promise<Buffer> {
    const base64 = (await this.command("GET", "/screenshot")) as string;
    const png = Buffer.from(base64, "base64");
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, name), png);
    return png;
  }

  async stop() {
    try {
      await this.command("DELETE", "");
    } catch {
      // the app may already be gone
    }
    this.driver.kill();
    this.xvfb.kill();
    await Promise.all(
      [this.driver, this.xvfb].map(
        (child) =>
          new Promise((done) => (child.exitCode !== null ? done(null) : child.once("exit", done))),
      ),
    );
  }
}

async function request(base: string, method: string, path: string, body?: unknown) {
  const response = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const value = reply.value as { error?: string; message?: string };
    throw new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
  }
  return reply.value;
}

/** Fails at once, with what to do, when the app was not built. */
export function requireBuiltApp() {
  if (!existsSync(join(binDir, "crovin")))
    throw new Error(`${binDir}/crovin is missing: build the app first`);
}

/**
 * A short test clip: the lavfi picture `picture` with a tone of the same `seconds`, H.264 and
 * AAC; `videoArgs` adds encoder options (a key frame spacing, say).
 */
export function makeClip(path: string, picture: string, seconds: number, videoArgs: string[] = []) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    picture,
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=440:duration=${seconds}`,
    "-c:v",
    "libx264",
    ...videoArgs,
    "-pix_fmt",
    "yuv420p",
    "-c:a",
    "aac",
    "-shortest",
    path,
  ]);
}

/**
 * A page script that notes `[clock ms, current time]` of the video on screen (whichever element
 * that is) in `window.__times` every few milliseconds, until its time passes `untilSec`; read
 * them back with `return window.__times;`.
 */
export function noteVideoTimes(untilSec: number): string {
  return `
    window.__times = [];
    const note = () => {
      const v = document.querySelector('[data-testid="player-video"]');
      window.__times.push([performance.now(), v.currentTime]);
      if (v.currentTime < ${untilSec}) setTimeout(note, 4);
    };
    note();`;
}

// Polls `check` until it returns a truthy value or `timeoutMs` passes.
export async function waitFor<T>(
  check: () => Promise<T>,
  timeoutMs = 20_000,
): Promise<NonNullable<T>> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value as NonNullable<T>;
    if (Date.now() > deadline) throw new Error("timed out waiting");
    await sleep(100);
  }
}
