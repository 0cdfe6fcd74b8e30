// What a client can make the service hold before it is signed in: header counts, body sizes,
// slow and idle connections, waiting media work. Each limit answers with its own status.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync } from "node:fs";
import { connect, type Socket } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fliteSpeech, speechMp3 } from "./media";
import {
  client,
  PUBLIC_KEY,
  rawRequest,
  removeDir,
  signedUpClient,
  startServer,
  type RunningServer,
} from "./harness";

let server: RunningServer;
let email: string;
beforeAll(async () => {
  server = await startServer(["--max-upload-mb", "1"]);
  email = (await signedUpClient(server.url)).email;
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
});

const head = (lines: string[]) => lines.join("\r\n") + "\r\n\r\n";
const signInHead = (extra: string[] = [], body = "{}") =>
  head([
    "POST /auth/v1/token?grant_type=password HTTP/1.1",
    "Host: 127.0.0.1",
    `apikey: ${PUBLIC_KEY}`,
    "Content-Type: application/json",
    ...extra,
  ]) + body;

function chunked(totalBytes: number): string {
  const piece = "x".repeat(64 * 1024);
  let text = "";
  for (let sent = 0; sent < totalBytes; sent += piece.length) {
    text += piece.length.toString(16) + "\r\n" + piece + "\r\n";
  }
  return text + "0\r\n\r\n";
}

/** Opens a connection that sends `text` one byte every `everyMs` and never finishes. */
function trickle(text: string, everyMs: number): Socket {
  const { hostname, port } = new URL(server.url);
  const socket = connect(Number(port), hostname);
  let at = 0;
  const timer = setInterval(() => {
    if (socket.destroyed || at >= text.length) return clearInterval(timer);
    socket.write(text[at++]);
  }, everyMs);
  socket.on("error", () => clearInterval(timer));
  socket.on("close", () => clearInterval(timer));
  return socket;
}

async function signIn() {
  return client(server.url).auth.signInWithPassword({ email, password: "correct horse" });
}

describe("request limits", () => {
  it("refuse oversized heads and bodies with 431, 413 and 415 before reading them", async () => {
    const manyHeaders = Array.from({ length: 2000 }, (_, i) => `X-Filler-${i}: ${i}`);
    const cases: [string, string, number][] = [
      ["2000 headers", signInHead(manyHeaders), 431],
      ["one 40 KB header", signInHead([`X-Big: ${"b".repeat(40 * 1024)}`]), 431],
      ["a gzip body", signInHead(["Content-Encoding: gzip", "Content-Length: 2"], "{}"), 415],
      [
        "a chunked body over the limit",
        signInHead(["Transfer-Encoding: chunked"], chunked(3 * 1024 * 1024)),
        413,
      ],
      ["a declared length over the limit", signInHead(["Content-Length: 5000000"], ""), 413],
      ["two different lengths", signInHead(["Content-Length: 2", "Content-Length: 3"], "{}"), 400],
      [
        "another host name",
        head([
          "GET /auth/v1/settings HTTP/1.1",
          "Host: crovin.attacker.example",
          `apikey: ${PUBLIC_KEY}`,
        ]),
        403,
      ],
    ];
    for (const [name, bytes, status] of cases) {
      const answer = await rawRequest(server.url, bytes);
      expect([name, answer.status]).toEqual([name, status]);
      expect([name, JSON.parse(answer.body).error.length > 0]).toEqual([name, true]);
    }
    // A chunked body within the limit is still read.
    const small = await rawRequest(
      server.url,
      signInHead(["Transfer-Encoding: chunked", "Connection: close"], "2\r\n{}\r\n0\r\n\r\n"),
    );
    expect(small.status).toBe(400);
    expect(JSON.parse(small.body).error_code).toBe("validation_failed");
  });

  it("answers sign-ins while 40 clients trickle their requests a byte at a time", async () => {
    const slow = Array.from({ length: 40 }, () => trickle(signInHead(), 1000));
    try {
      await new Promise((r) => setTimeout(r, 1500));
      const results = await Promise.all(Array.from({ length: 5 }, signIn));
      expect(results.map((r) => r.error)).toEqual([null, null, null, null, null]);
    } finally {
      for (const socket of slow) socket.destroy();
    }
  }, 20_000);

  it("answers 503 with Retry-After once slow work fills its queue, and sign-ins still pass", async () => {
    // Uploads that never finish hold the slow threads (2), then fill the waiting queue (8).
    const token = (await signedUpClient(server.url)).session.access_token;
    const upload = head([
      "POST /api/transcribe HTTP/1.1",
      "Host: 127.0.0.1",
      `Authorization: Bearer ${token}`,
      "Content-Type: multipart/form-data; boundary=x",
      "Content-Length: 500000",
    ]);
    const { hostname, port } = new URL(server.url);
    const held: Socket[] = [];
    try {
      for (let i = 0; i < 12; i++) {
        const socket = connect(Number(port), hostname);
        socket.on("error", () => {});
        socket.write(upload + "--x\r\n");
        held.push(socket);
      }
      await new Promise((r) => setTimeout(r, 500));
      const refused = await rawRequest(server.url, upload);
      expect(refused.status).toBe(503);
      expect(refused.head).toMatch(/\r\nRetry-After: \d+/i);
      expect((await signIn()).error).toBeNull();
    } finally {
      for (const socket of held) socket.destroy();
    }
  }, 20_000);
});

/** Posts `audio` as the editor's transcription form; resolves to the status and body. */
async function transcribe(url: string, token: string, audio: Buffer, name = "audio.mp3") {
  const form = new FormData();
  form.append("audio", new Blob([new Uint8Array(audio)], { type: "audio/mpeg" }), name);
  form.append("mediaId", "/home/me/talk.mp4");
  const res = await fetch(`${url}/api/transcribe`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}` },
    body: form,
  });
  return { status: res.status, body: await res.json() };
}

function children(pid: number): number[] {
  const out = spawnSync("ps", ["-o", "pid=", "--ppid", String(pid)], { encoding: "utf8" });
  return out.stdout.split("\n").filter(Boolean).map(Number);
}

describe("decoded audio", () => {
  it("is limited in length, and the failed upload leaves no child, pipe or file", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "crovin-limits-"));
    const audioServer = await startServer();
    try {
      // Four hours of silence: about a megabyte of FLAC, 460 MB of samples once decoded.
      const flac = path.join(dir, "silence.flac");
      execFileSync("ffmpeg", [
        "-hide_banner",
        "-loglevel",
        "error",
        "-f",
        "lavfi",
        "-i",
        "anullsrc=r=1000:cl=mono",
        "-t",
        "14400",
        "-c:a",
        "flac",
        flac,
      ]);
      const token = (await signedUpClient(audioServer.url)).session.access_token;
      const pid = audioServer.process.pid!;
      const fdsBefore = readdirSync(`/proc/${pid}/fd`).length;

      const answer = await transcribe(audioServer.url, token, readFileSync(flac), "audio.flac");
      expect(answer.status).toBe(400);
      expect(answer.body.error).toMatch(/longer than the limit of 3 hours/);
      expect(children(pid)).toEqual([]);
      expect(readdirSync(path.join(audioServer.dataDir, "tmp"))).toEqual([]);
      expect(readdirSync(`/proc/${pid}/fd`).length).toBeLessThanOrEqual(fdsBefore + 1);
    } finally {
      await audioServer.stop();
      removeDir(audioServer.dataDir);
      removeDir(dir);
    }
  }, 60_000);
});

describe("stopping", () => {
  it("ends within seconds on SIGTERM while transcriptions run and wait", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "crovin-limits-"));
    const stopping = await startServer();
    try {
      const sentence =
        "Good morning everyone. Today I will show you how to plant a small garden. " +
        "First we dig the soil and then we water the seeds every day. ";
      const speech = speechMp3(
        dir,
        "speech.mp3",
        fliteSpeech(dir, "speech.wav", sentence.repeat(8)),
      );
      const token = (await signedUpClient(stopping.url)).session.access_token;
      const audio = readFileSync(speech);
      // About a minute of speech each, recognised one request at a time: long work, queued.
      const pending = Array.from({ length: 4 }, () =>
        transcribe(stopping.url, token, audio).catch((e: Error) => e),
      );
      await new Promise((r) => setTimeout(r, 2000));
      const started = Date.now();
      await stopping.stop();
      const tookMs = Date.now() - started;
      await Promise.all(pending);
      expect(tookMs).toBeLessThan(8000);
    } finally {
      await stopping.stop();
      removeDir(stopping.dataDir);
      removeDir(dir);
    }
  }, 90_000);
});
