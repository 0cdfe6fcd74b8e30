// Shared pieces of the page tests: a static server for ui/dist, Debian's
// chromium through playwright-core, a fake bridge injected before the page's
// own script, and the account service (crovin-server when built, otherwise the
// test server that speaks the same routes).
import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { crovinServerBinary, startCrovinServer } from "../src/services/testing/crovinServer";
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

/**
 * The account service for the page: the real crovin-server when it has been
 * built (CROVIN_BIN_DIR or build/bin), else the test server speaking its routes.
 */
export async function startAccountService(pageOrigin: string): Promise<AccountService> {
  const publicKey = "e2e-public-key";
  if (crovinServerBinary() && process.env.CROVIN_E2E_FAKE_SERVER !== "1") {
    const server = await startCrovinServer({ publicKey, corsOrigins: [pageOrigin] });
    return {
      url: server.url,
      publicKey,
      kind: "crovin-server",
      async addUser(email, password, fullName) {
        const res = await fetch(`${server.url}/auth/v1/signup`, {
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
      close: () => server.close(),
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
