// Starts the real crovin-server for tests when it has been built
// (${CROVIN_BIN_DIR:-build/bin}/crovin-server), on a free port with a fresh data folder.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export interface CrovinServer {
  url: string;
  publicKey: string;
  close(): Promise<void>;
}

const repoRoot = resolve(import.meta.dirname, "../../../..");

export function crovinServerBinary(): string | null {
  const dir = resolve(repoRoot, process.env.CROVIN_BIN_DIR ?? "build/bin");
  const binary = join(dir, process.platform === "win32" ? "crovin-server.exe" : "crovin-server");
  return existsSync(binary) ? binary : null;
}

async function freePort(): Promise<number> {
  const probe = createServer();
  await new Promise<void>((ok) => probe.listen(0, "127.0.0.1", ok));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((ok) => probe.close(() => ok()));
  return port;
}

export async function startCrovinServer(
  options: { publicKey?: string; corsOrigins?: string[]; extraArgs?: string[] } = {},
): Promise<CrovinServer> {
  const binary = crovinServerBinary();
  if (!binary) throw new Error("crovin-server has not been built");
  const publicKey = options.publicKey ?? "test-public-key";
  const port = await freePort();
  const data = mkdtempSync(join(tmpdir(), "crovin-server-test-"));
  const args = ["--port", String(port), "--data", data, "--public-key", publicKey];
  for (const origin of options.corsOrigins ?? []) args.push("--cors-origin", origin);
  args.push(...(options.extraArgs ?? []));
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    if (child.exitCode !== null) throw new Error(`crovin-server exited: ${output}`);
    try {
      await fetch(`${url}/auth/v1/health`);
      break;
    } catch {
      if (i > 200) {
        child.kill("SIGKILL");
        throw new Error(`crovin-server did not answer at ${url}: ${output}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  return {
    url,
    publicKey,
    async close() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await exited;
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}
