// How crovin-server answers while clients try to hold it: sign-in latency alone, with slow
// clients (64 by default, SLOW_CLIENTS=N: a request line at once, then one byte every 2 s), and
// 500 connections at once. Prints one table row per case.
//   node bench/server/front.mjs [path/to/crovin-server]   (default build/bin/crovin-server)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

const binary = path.resolve(process.argv[2] ?? "build/bin/crovin-server");
const KEY = "bench-public-key";
const SLOW = Number(process.env.SLOW_CLIENTS ?? 64); // twice the old thread pool
const data = mkdtempSync(path.join(tmpdir(), "crovin-front-bench-"));
const server = spawn(binary, ["--port", "0", "--data", data, "--public-key", KEY], {
  stdio: ["ignore", "pipe", "inherit"],
});
const url = await new Promise((resolve, reject) => {
  let out = "";
  server.stdout.on("data", (chunk) => {
    out += chunk;
    const match = /listening on (http:\/\/\S+)/.exec(out);
    if (match) resolve(match[1]);
  });
  server.on("exit", () => reject(new Error("the server did not start")));
});
const { hostname, port } = new URL(url);
const json = { apikey: KEY, "content-type": "application/json" };
const email = `bench.${Date.now()}@example.com`;
await fetch(`${url}/auth/v1/signup`, {
  method: "POST",
  headers: json,
  body: JSON.stringify({ email, password: "correct horse" }),
});

/** Milliseconds of one sign-in on a fresh connection, or Infinity after `limitMs`. */
async function signIn(limitMs = 20_000) {
  const started = performance.now();
  try {
    const res = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { ...json, connection: "close" },
      body: JSON.stringify({ email, password: "correct horse" }),
      signal: AbortSignal.timeout(limitMs),
    });
    await res.arrayBuffer();
    return res.ok ? performance.now() - started : Infinity;
  } catch {
    return Infinity;
  }
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (value) => (Number.isFinite(value) ? `${value.toFixed(0)} ms` : "no answer");
const rows = [];

const alone = [];
for (let i = 0; i < 5; i++) alone.push(await signIn());
rows.push(["sign-in, nothing else", `median ${ms(quantile(alone, 0.5))}`]);

const head = `POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${KEY}\r\n`;
const slow = Array.from({ length: SLOW }, () => {
  const socket = connect(Number(port), hostname);
  socket.on("error", () => {});
  socket.write(head.slice(0, 20));
  let at = 20;
  const timer = setInterval(() => socket.write(head[at++ % head.length]), 4000);
  socket.on("close", () => clearInterval(timer));
  return socket;
});
await new Promise((r) => setTimeout(r, 1000));
const withSlow = [];
for (let i = 0; i < 3; i++) withSlow.push(await signIn());
rows.push([
  `sign-in, ${SLOW} slow clients`,
  `median ${ms(quantile(withSlow, 0.5))}, worst ${ms(Math.max(...withSlow))}`,
]);
for (const socket of slow) socket.destroy();
await new Promise((r) => setTimeout(r, 500));

const health = async () => {
  const started = performance.now();
  try {
    const res = await fetch(`${url}/auth/v1/health`, {
      headers: { connection: "close" },
      signal: AbortSignal.timeout(60_000),
    });
    await res.arrayBuffer();
    return { ms: performance.now() - started, ok: res.ok };
  } catch {
    return { ms: performance.now() - started, ok: false };
  }
};
const burst = await Promise.all(Array.from({ length: 500 }, health));
const times = burst.map((r) => r.ms);
rows.push([
  "500 connections at once (health)",
  `p50 ${ms(quantile(times, 0.5))}, p99 ${ms(quantile(times, 0.99))}, failed ${burst.filter((r) => !r.ok).length}`,
]);
const signIns = await Promise.all(Array.from({ length: 64 }, () => signIn(60_000)));
rows.push([
  "64 sign-ins at once",
  `p50 ${ms(quantile(signIns, 0.5))}, p99 ${ms(quantile(signIns, 0.99))}, failed ${signIns.filter((t) => !Number.isFinite(t)).length}`,
]);

console.log(
  `| case | ${path.basename(path.dirname(path.dirname(binary)))}/${path.basename(binary)} |`,
);
console.log("|---|---|");
for (const [name, figure] of rows) console.log(`| ${name} | ${figure} |`);
server.kill("SIGTERM");
await new Promise((r) => server.on("exit", r));
rmSync(data, { recursive: true, force: true });
process.exit(0);
