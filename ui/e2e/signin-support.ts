// Shared pieces of the page tests: a static server for ui/dist, Debian's
// chromium through playwright-core, a fake bridge injected before the page's
// own script, and the account service (crovin-server when built, otherwise the
// test server that speaks the same routes).
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { startFakeBackend } from "../src/services/testing/fakeBackend";

export const repoRoot = resolve(import.meta.dirname, "../..");
export const distDir = resolve(process.env.CROVIN_UI_DIST ?? join(repoRoot, "ui/dist"));
export const artifactsDir = join(repoRoot, "test-artifacts");

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
};

export interface StaticServer {
  url: string;
  close(): Promise<void>;
}

/** Serves the built page the way the app's scheme does: real 404s, exact MIME types. */
export async function serveDist(root = distDir): Promise<StaticServer> {
  if (!existsSync(join(root, "index.html")))
    throw new Error(`${root}/index.html is missing: run "npm run build" first`);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(root + sep) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": MIME[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export async function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CROVIN_CHROMIUM ?? "/usr/bin/chromium",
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
}

export interface FakeHostOptions {
  settings?: Record<string, unknown>;
  /** Results by command name; a value {reject: text} rejects with that text. */
  results?: Record<string, unknown>;
  /** Answers of dialog:open, one per call, then null (cancelled). */
  openAnswers?: (string | string[] | null)[];
  saveAnswers?: (string | null)[];
}

/**
 * Installs window.__CROVIN__ before the page's script runs, as the host does.
 * Calls are recorded on window.__CROVIN_CALLS__; window.__CROVIN_EMIT__(event,
 * payload) sends a host event.
 */
export async function installFakeHost(page: Page, options: FakeHostOptions = {}) {
  await page.addInitScript((opts: FakeHostOptions) => {
    const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>();
    const calls: { name: string; args: unknown }[] = [];
    const open = [...(opts.openAnswers ?? [])];
    const save = [...(opts.saveAnswers ?? [])];
    const results = opts.results ?? {};
    const w = window as unknown as Record<string, unknown>;
    w.__CROVIN_CALLS__ = calls;
    w.__CROVIN_EMIT__ = (event: string, payload: unknown) => {
      for (const cb of [...(listeners.get(event) ?? [])]) cb({ event, payload });
    };
    w.__CROVIN__ = {
      settings: opts.settings ?? {},
      invoke(name: string, args?: object) {
        calls.push({ name, args });
        if (name === "dialog:open") return Promise.resolve(open.length ? open.shift() : null);
        if (name === "dialog:save") return Promise.resolve(save.length ? save.shift() : null);
        if (name === "dialog:message") return Promise.resolve(null);
        if (Object.prototype.hasOwnProperty.call(results, name)) {
          const value = results[name] as { reject?: string } | undefined;
          if (value && typeof value === "object" && typeof value.reject === "string")
            return Promise.reject(value.reject);
          return Promise.resolve(value);
        }
        return Promise.reject(
          name.includes(":") ? `Command ${name} not allowed by ACL` : `Command ${name} not found`,
        );
      },
      listen(event: string, cb: (e: { event: string; payload: unknown }) => void) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event)!.add(cb);
        return () => listeners.get(event)!.delete(cb);
      },
    };
  }, options);
}

export interface AccountService {
  url: string;
  publicKey: string;
  /** "crovin-server" or "test server". */
  kind: string;
  /** Creates a user that can sign in at once. */
  addUser(email: string, password: string, fullName: string): Promise<void>;
  close(): Promise<void>;
}

function binDir() {
  return resolve(repoRoot, process.env.CROVIN_BIN_DIR ?? "build/bin");
}

async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((ok) => probe.listen(0, "127.0.0.1", ok));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((ok) => probe.close(() => ok()));
  return port;
}

async function waitForHttp(url: string, child: ChildProcess, log: () => string) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`crovin-server exited: ${log()}`);
    try {
      await fetch(url);
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`crovin-server did not answer at ${url}: ${log()}`);
}

/**
 * The account service for the page: the real crovin-server when it has been
 * built (CROVIN_BIN_DIR or build/bin), else the test server speaking its routes.
 */
export async function startAccountService(pageOrigin: string): Promise<AccountService> {
  const publicKey = "e2e-public-key";
  const binary = join(binDir(), process.platform === "win32" ? "crovin-server.exe" : "crovin-server");
  if (existsSync(binary) && process.env.CROVIN_E2E_FAKE_SERVER !== "1") {
    const port = await freePort();
    const data = mkdtempSync(join(tmpdir(), "crovin-e2e-"));
    let output = "";
    const child = spawn(
      binary,
      ["--port", String(port), "--data", data, "--public-key", publicKey, "--cors-origin", pageOrigin],
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    child.stdout?.on("data", (d) => (output += d));
    child.stderr?.on("data", (d) => (output += d));
    const url = `http://127.0.0.1:${port}`;
    await waitForHttp(`${url}/auth/v1/health`, child, () => output);
    return {
      url,
      publicKey,
      kind: "crovin-server",
      async addUser(email, password, fullName) {
        const res = await fetch(`${url}/auth/v1/signup`, {
          method: "POST",
          headers: {
            apikey: publicKey,
            authorization: `Bearer ${publicKey}`,
            "content-type": "application/json",
          },
          body: JSON.stringify({ email, password, data: { full_name: fullName } }),
        });
        if (!res.ok) throw new Error(`sign-up failed (${res.status}): ${await res.text()}`);
      },
      async close() {
        child.kill("SIGTERM");
        await new Promise((r) => child.once("exit", r));
        rmSync(data, { recursive: true, force: true });
      },
    };
  }
  const fake = await startFakeBackend({ publicKey });
  return {
    url: fake.url,
    publicKey,
    kind: "test server",
    async addUser(email, password, fullName) {
      fake.users.push({ id: `u-${fake.users.length + 1}`, email, password, fullName });
    },
    close: () => fake.close(),
  };
}

export async function screenshot(page: Page, name: string) {
  mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true });
}
