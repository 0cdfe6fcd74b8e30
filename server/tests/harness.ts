// Starts a crovin-server process for a test file: a free port, a fresh data folder, and
// supabase-js clients pointed at it.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";

export const PUBLIC_KEY = "crovin-test-public-key";

export function binDir(): string {
  return path.resolve(process.env.CROVIN_BIN_DIR ?? "build/bin");
}

export function serverBinary(): string {
  return path.join(binDir(), "crovin-server");
}

export interface RunningServer {
  url: string;
  dataDir: string;
  process: ChildProcess;
  /** Everything the process has printed so far, both streams. */
  output(): string;
  stop(): Promise<void>;
  kill9(): Promise<void>;
}

export async function startServer(
  extraArgs: string[] = [],
  dataDir = mkdtempSync(path.join(tmpdir(), "crovin-server-")),
  keyArgs = ["--public-key", PUBLIC_KEY],
): Promise<RunningServer> {
  const child = spawn(
    serverBinary(),
    ["--port", "0", "--data", dataDir, ...keyArgs, ...extraArgs],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let stderr = "";
  let printed = "";
  child.stderr!.on("data", (chunk) => {
    stderr += chunk;
    printed += chunk;
  });
  child.stdout!.on("data", (chunk) => (printed += chunk));
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("server did not start: " + stderr)), 10_000);
    child.stdout!.on("data", (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/\S+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`server exited with ${code}: ${stderr}`));
    });
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  return {
    url,
    dataDir,
    process: child,
    output: () => printed,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
    async kill9() {
      child.kill("SIGKILL");
      await exited;
    },
  };
}

export function removeDir(dir: string): void {
  rmSync(dir, { recursive: true, force: true });
}

export function client(url: string): SupabaseClient {
  return createClient(url, PUBLIC_KEY, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    // Node 20 has no WebSocket and these tests use no realtime channel: a stand-in that is
    // never opened keeps the client from refusing to start.
    realtime: { transport: NoWebSocket as never },
  });
}

class NoWebSocket {
  constructor() {
    throw new Error("realtime is not used by these tests");
  }
}

let counter = 0;
export function uniqueEmail(prefix = "user"): string {
  counter += 1;
  return `${prefix}.${process.pid}.${Date.now()}.${counter}@example.com`;
}

export function runServerCommand(args: string[]): {
  status: number | null;
  stdout: string;
  stderr: string;
} {
  const result = spawnSync(serverBinary(), args, { encoding: "utf8" });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

/** Signs a new user up and returns a client holding their session. */
export async function signedUpClient(url: string, email = uniqueEmail()) {
  const c = client(url);
  const { data, error } = await c.auth.signUp({
    email,
    password: "correct horse",
    options: { data: { full_name: "Test User" } },
  });
  if (error || !data.session) throw new Error("sign-up failed: " + error?.message);
  return { client: c, session: data.session, email };
}

export interface RawAnswer {
  /** 0 when the service closed the connection without an answer. */
  status: number;
  head: string;
  body: string;
}

/**
 * Sends bytes exactly as given on a fresh connection and reads one answer: what clients that
 * fetch() cannot imitate send (no Content-Length, thousands of headers, a broken head).
 */
export function rawRequest(url: string, bytes: string | Buffer, timeoutMs = 10_000) {
  const { hostname, port } = new URL(url);
  return new Promise<RawAnswer>((resolve, reject) => {
    const socket = connect(Number(port), hostname);
    let received = Buffer.alloc(0);
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error("no answer within " + timeoutMs + " ms"));
    }, timeoutMs);
    const finish = () => {
      clearTimeout(timer);
      socket.destroy();
      const text = received.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      const head = end < 0 ? text : text.slice(0, end);
      const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(head)?.[1] ?? 0);
      resolve({ status, head, body: end < 0 ? "" : text.slice(end + 4) });
    };
    socket.on("data", (chunk: Buffer) => {
      received = Buffer.concat([received, chunk]);
      const text = received.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      if (end < 0) return;
      const length = /\r\ncontent-length: *(\d+)/i.exec(text.slice(0, end));
      if (length && received.length >= end + 4 + Number(length[1])) finish();
    });
    socket.on("end", finish);
    socket.on("error", () => finish());
    socket.write(bytes);
  });
}
