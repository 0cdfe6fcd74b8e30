// Test harness for the built page in Debian's chromium: a static server for ui/dist that also
// plays the account, project, AI command and transcription services on the same origin, and a
// fake native host installed as window.__CROVIN__ before the page's scripts run.
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

export const repoRoot = resolve(import.meta.dirname, "../..");
// CROVIN_UI_DIST points the tests at a page built elsewhere (as the app's CMake option does).
export const distDir = resolve(process.env.CROVIN_UI_DIST ?? join(repoRoot, "ui", "dist"));
export const artifactsDir = join(repoRoot, "test-artifacts");

const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".wasm": "application/wasm",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
  ".json": "application/json",
};

export interface FakeReply {
  status: number;
  body: unknown;
  /** Held until the test calls release(). */
  hold?: boolean;
}

/** What the fake services answer; tests change these between steps. */
export interface FakeServices {
  user: { id: string; email: string };
  password: string;
  projects: unknown[];
  plan: FakeReply;
  transcript: FakeReply;
  /** Every request the services received, newest last. */
  requests: { path: string; body: string; headers: IncomingMessage["headers"] }[];
  /** Settles held replies. */
  release(): void;
}

export interface Harness {
  url: string;
  services: FakeServices;
  browser: Browser;
  close(): Promise<void>;
}

function sendJson(res: ServerResponse, status: number, body: unknown) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(body === undefined ? "" : JSON.stringify(body));
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((done) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => done(Buffer.concat(chunks).toString("latin1")));
  });
}

function session(user: FakeServices["user"]) {
  const now = Math.floor(Date.now() / 1000);
  return {
    access_token: `token-${user.id}`,
    token_type: "bearer",
    expires_in: 3600,
    expires_at: now + 3600,
    refresh_token: `refresh-${user.id}`,
    user: { id: user.id, aud: "authenticated", role: "authenticated", email: user.email },
  };
}

export interface FakeServiceServer {
  url: string;
  services: FakeServices;
  close(): Promise<void>;
}

/**
 * The account, project, AI command and transcription routes, answered from `services`. With
 * `staticDir` the same server also serves the built page (one origin, no CORS); `corsOrigin`
 * lets a page of another origin (the desktop app's crovin://localhost) call it.
 */
export async function startFakeServices(
  options: { staticDir?: string; corsOrigin?: string } = {},
): Promise<FakeServiceServer> {
  let held: (() => void)[] = [];
  const services: FakeServices = {
    user: { id: "user-1", email: "ada@example.com" },
    password: "secret-pass",
    projects: [],
    plan: { status: 200, body: {} },
    transcript: { status: 200, body: { words: [] } },
    requests: [],
    release() {
      const pending = held;
      held = [];
      pending.forEach((go) => go());
    },
  };

  async function reply(res: ServerResponse, answer: FakeReply) {
    if (answer.hold) await new Promise<void>((go) => held.push(go));
    sendJson(res, answer.status, answer.body);
  }

  async function handle(req: IncomingMessage, res: ServerResponse) {
    const url = new URL(req.url ?? "/", "http://localhost");
    const path = url.pathname;
    if (options.corsOrigin) {
      res.setHeader("access-control-allow-origin", options.corsOrigin);
      res.setHeader("access-control-allow-headers", "*");
      res.setHeader("access-control-allow-methods", "GET, POST, PATCH, DELETE, OPTIONS");
      if (req.method === "OPTIONS") {
        res.writeHead(204);
        res.end();
        return;
      }
    }
    if (/^\/(auth|rest|api)\//.test(path)) {
      const body = await readBody(req);
      services.requests.push({ path: `${path}${url.search}`, body, headers: req.headers });
      if (path === "/auth/v1/token") {
        const { email, password } = JSON.parse(body || "{}");
        if (email === services.user.email && password === services.password) {
          return sendJson(res, 200, session(services.user));
        }
        return sendJson(res, 400, {
          error: "invalid_grant",
          error_description: "Invalid login credentials",
        });
      }
      if (path === "/auth/v1/logout") return sendJson(res, 204, undefined);
      if (path === "/auth/v1/user") return sendJson(res, 200, session(services.user).user);
      if (path === "/rest/v1/projects") return sendJson(res, 200, services.projects);
      if (path === "/api/prompt/plan") return reply(res, services.plan);
      if (path === "/api/transcribe") return reply(res, services.transcript);
      return sendJson(res, 404, { message: "not found" });
    }
    if (!options.staticDir) return sendJson(res, 404, { message: "not found" });
    // Static files of the built page; every other path is the page itself.
    const root = options.staticDir;
    let file = normalize(join(root, decodeURIComponent(path)));
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(root, "index.html");
    }
    res.writeHead(200, {
      "content-type": contentTypes[extname(file)] ?? "application/octet-stream",
    });
    res.end(readFileSync(file));
  }

  const server: Server = createServer((req, res) => {
    handle(req, res).catch((failure) => sendJson(res, 500, { message: String(failure) }));
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    services,
    async close() {
      services.release();
      server.closeAllConnections();
      await new Promise((done) => server.close(done));
    },
  };
}

/**
 * The harness of one test file: started (with the artifacts folder) before the file's tests and
 * closed after them. Its fields are there inside tests and hooks.
 */
export function useHarness(): Harness {
  let started: Harness | undefined;
  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    started = await startHarness();
  });
  afterAll(async () => {
    await started?.close();
  });
  const current = () => {
    if (!started) throw new Error("the harness starts before the tests");
    return started;
  };
  return {
    get url() {
      return current().url;
    },
    get services() {
      return current().services;
    },
    get browser() {
      return current().browser;
    },
    close: () => current().close(),
  };
}

export async function startHarness(): Promise<Harness> {
  if (!existsSync(join(distDir, "index.html"))) {
    throw new Error("ui/dist is missing: run `npm run build` first");
  }
  const fake = await startFakeServices({ staticDir: distDir });
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    url: fake.url,
    services: fake.services,
    browser,
    async close() {
      await browser.close();
      await fake.close();
    },
  };
}

/**
 * The fake native host, run in the page before its scripts. Answers come from queues the test
 * fills with `answer()`; an answer may be held until the test settles it with `settle()`.
 * Commands without a queued answer use the defaults below.
 */
function installFakeHost(settings: { backendUrl: string; apiBaseUrl: string }) {
  type Answer = { ok?: unknown; err?: string; hold?: boolean };
  const queues: Record<string, Answer[]> = {};
  const defaults: Record<string, Answer> = {
    "dialog:open": { ok: null },
    "dialog:save": { ok: null },
    run_plan: { ok: null },
    render_request: { ok: null },
    cancel_render: { ok: null },
    extract_audio: { ok: "/tmp/crovin-speech.mp3" },
    read_and_delete_temp_audio: { ok: "SUQz" },
    read_autosave: { ok: null },
    write_autosave: { ok: null },
  };
  const listeners: Record<string, Set<(e: { event: string; payload: unknown }) => void>> = {};
  const heldCalls: { name: string; settle: (answer: Answer) => void }[] = [];
  const calls: { name: string; args: unknown }[] = [];
  const outcome = (answer: Answer) =>
    answer.err !== undefined ? Promise.reject(answer.err) : Promise.resolve(answer.ok ?? null);
  const fake = {
    calls,
    answer(name: string, ...answers: Answer[]) {
      (queues[name] ??= []).push(...answers);
    },
    /** Settles the oldest held call of that name. */
    settle(name: string, answer: Answer) {
      const index = heldCalls.findIndex((call) => call.name === name);
      if (index < 0) throw new Error(`no held call of ${name}`);
      heldCalls.splice(index, 1)[0].settle(answer);
    },
    emit(event: string, payload: unknown) {
      for (const callback of [...(listeners[event] ?? [])]) callback({ event, payload });
    },
    listenerCount: (event: string) => listeners[event]?.size ?? 0,
  };
  (window as unknown as { __fakeHost: typeof fake }).__fakeHost = fake;
  (window as unknown as { __CROVIN__: unknown }).__CROVIN__ = {
    settings,
    invoke(name: string, args?: object) {
      calls.push({ name, args });
      const answer = queues[name]?.shift() ?? defaults[name];
      if (!answer) {
        return Promise.reject(
          name.includes(":") ? `Command ${name} not allowed by ACL` : `Command ${name} not found`,
        );
      }
      if (answer.hold) {
        return new Promise((resolveCall, rejectCall) =>
          heldCalls.push({ name, settle: (a) => outcome(a).then(resolveCall, rejectCall) }),
        );
      }
      return outcome(answer);
    },
    listen(event: string, callback: (e: { event: string; payload: unknown }) => void) {
      (listeners[event] ??= new Set()).add(callback);
      return () => listeners[event].delete(callback);
    },
  };
}

const pageErrors = new WeakMap<Page, string[]>();

/** Uncaught errors the page raised so far. */
export function errorsOf(page: Page): string[] {
  return pageErrors.get(page) ?? [];
}

export type HostAnswer = { ok?: unknown; err?: string; hold?: boolean };

export async function openPage(harness: Harness, locale: "en" | "ar" = "en"): Promise<Page> {
  const context = await harness.browser.newContext({ viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  const errors: string[] = [];
  pageErrors.set(page, errors);
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript(installFakeHost, {
    backendUrl: harness.url,
    apiBaseUrl: harness.url,
  });
  if (locale === "ar") {
    await page.addInitScript(() => {
      if (!sessionStorage.getItem("seeded")) {
        localStorage.setItem("crovin-desktop-locale", "ar");
        sessionStorage.setItem("seeded", "1");
      }
    });
  }
  await page.goto(harness.url);
  return page;
}

/** Queues answers of the fake host for the next calls of a command. */
export function hostAnswers(page: Page, name: string, ...answers: HostAnswer[]) {
  return page.evaluate(
    ([n, a]) =>
      (
        window as unknown as { __fakeHost: { answer(n: string, ...a: unknown[]): void } }
      ).__fakeHost.answer(n as string, ...(a as unknown[])),
    [name, answers] as const,
  );
}

export function hostSettle(page: Page, name: string, answer: HostAnswer) {
  return page.evaluate(
    ([n, a]) =>
      (
        window as unknown as { __fakeHost: { settle(n: string, a: unknown): void } }
      ).__fakeHost.settle(n as string, a),
    [name, answer] as const,
  );
}

export function hostEmit(page: Page, event: string, payload: unknown) {
  return page.evaluate(
    ([e, p]) =>
      (window as unknown as { __fakeHost: { emit(e: string, p: unknown): void } }).__fakeHost.emit(
        e as string,
        p,
      ),
    [event, payload] as const,
  );
}

// The recorded arguments differ per command; the tests read them as the page sent them.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function hostCalls(page: Page, name?: string): Promise<{ name: string; args: any }[]> {
  return page.evaluate(
    (n) =>
      (
        window as unknown as { __fakeHost: { calls: { name: string; args: unknown }[] } }
      ).__fakeHost.calls.filter((call) => n === null || call.name === n),
    name ?? null,
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
  ) as Promise<{ name: string; args: any }[]>;
}

/** Signs in through the sign-in view with the fake account. */
export async function signIn(page: Page, harness: Harness) {
  await page.locator('input[type="email"]').fill(harness.services.user.email);
  await page.locator('input[type="password"]').fill(harness.services.password);
  await page.locator('form button[type="submit"]').click();
}

/** A probe report of a video as ffprobe writes it. */
export function probeReport(durationSec: number, width = 1920, height = 1080, codec = "h264") {
  return JSON.stringify({
    streams: [
      {
        codec_type: "video",
        codec_name: codec,
        width,
        height,
        avg_frame_rate: "30/1",
        r_frame_rate: "30/1",
      },
      { codec_type: "audio", codec_name: "aac" },
    ],
    format: { duration: durationSec.toFixed(6) },
  });
}
