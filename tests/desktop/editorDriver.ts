// A small W3C WebDriver client for the desktop app under Xvfb: starts a virtual display and
// WebKitWebDriver, opens a session on the app started with --automation, and offers the few
// element operations the desktop tests use.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => done(port));
    });
  });
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function until<T>(what: string, probe: () => Promise<T | undefined>, timeoutMs = 20_000) {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  while (Date.now() < end) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (failure) {
      last = failure;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${String(last)}` : ""}`);
}

export interface Display {
  name: string;
  stop(): Promise<void>;
}

/** Starts Xvfb on the first free display number from 90. */
export async function startDisplay(): Promise<Display> {
  let number = 90;
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number++;
  const name = `:${number}`;
  const xvfb = spawn("Xvfb", [name, "-screen", "0", "1280x900x24", "-nolisten", "tcp"], {
    stdio: "ignore",
  });
  await until("Xvfb", async () => (existsSync(`/tmp/.X11-unix/X${number}`) ? true : undefined));
  return { name, stop: () => stopChild(xvfb) };
}

async function stopChild(child: ChildProcess) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once("exit", done));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(3000)]);
  if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
}

export interface Element {
  id: string;
}

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private async call(method: string, path: string, body?: unknown): Promise<any> {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await response.json()) as { value: any };
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${json.value?.error} ${json.value?.message ?? ""}`);
    }
    return json.value;
  }

  /** Runs a script in the page; `arguments` holds args, and its return value comes back. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/sync", { script, args });
  }

  /** Runs a script whose last argument is the callback that ends it. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.call("POST", "/execute/async", { script, args });
  }

  async find(css: string): Promise<Element> {
    const value = await this.call("POST", "/element", { using: "css selector", value: css });
    return { id: value[ELEMENT_KEY] };
  }

  async findAll(css: string): Promise<Element[]> {
    const values = await this.call("POST", "/elements", { using: "css selector", value: css });
    return values.map((value: Record<string, string>) => ({ id: value[ELEMENT_KEY] }));
  }

  /** The first element matching css, waiting for it to appear. */
  waitFor(css: string, timeoutMs = 20_000): Promise<Element> {
    return until(css, async () => (await this.findAll(css))[0], timeoutMs);
  }

  /** The first button whose text is exactly `text`, waiting for it. */
  async button(text: string, timeoutMs = 20_000): Promise<Element> {
    return until(`button "${text}"`, async () => {
      const found = await this.execute<Record<string, string> | null>(
        `return [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]) ?? null;`,
        text,
      );
      return found ? { id: found[ELEMENT_KEY] } : undefined;
    }, timeoutMs);
  }

  click(element: Element): Promise<void> {
    return this.call("POST", `/element/${element.id}/click`, {});
  }

  sendKeys(element: Element, text: string): Promise<void> {
    return this.call("POST", `/element/${element.id}/value`, { text });
  }

  text(element: Element): Promise<string> {
    return this.call("GET", `/element/${element.id}/text`);
  }

  /** Polls a script until it returns something other than null or undefined. */
  waitForValue<T>(what: string, script: string, timeoutMs = 20_000, ...args: unknown[]): Promise<T> {
    return until(what, async () => (await this.execute<T | null>(script, ...args)) ?? undefined, timeoutMs);
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  async close(): Promise<void> {
    await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" }).catch(() => undefined);
  }
}

export interface Driver {
  session: Session;
  close(): Promise<void>;
}

/**
 * Starts WebKitWebDriver on the display and opens a session on `binary` (the app, which must
 * be started with --automation for WebDriver to reach it). `env` reaches the app.
 */
export async function startDriver(
  display: Display,
  binary: string,
  args: string[],
  env: Record<string, string>,
): Promise<Driver> {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...env, DISPLAY: display.name },
    stdio: "ignore",
  });
  const base = `http://127.0.0.1:${port}`;
  await until("WebKitWebDriver", async () => ((await fetch(`${base}/status`)).ok ? true : undefined));
  const response = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    }),
  });
  const created = (await response.json()) as { value: { sessionId?: string; message?: string } };
  if (!response.ok || !created.value.sessionId) {
    await stopChild(driver);
    throw new Error(`no WebDriver session: ${created.value.message ?? response.status}`);
  }
  const session = new Session(base, created.value.sessionId);
  return {
    session,
    async close() {
      await session.close();
      await stopChild(driver);
    },
  };
}
