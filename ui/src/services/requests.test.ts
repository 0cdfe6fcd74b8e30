// The AI command, transcription and project requests against a real HTTP server.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { initServices } from "./backend";
import { listProjects, PROGRESS_POLL_MS, requestPlan, transcribeAudio } from "./requests";
import { currentSession, signInUser } from "./session";
import { memoryStorage, startFakeBackend, type FakeBackend } from "./testing/fakeBackend";

const KEY = "test-public-key";
let backend: FakeBackend;

beforeAll(async () => {
  backend = await startFakeBackend({ publicKey: KEY });
  backend.users.push({ id: "user-1", email: "ada@example.com", password: "correct horse" });
});
afterAll(() => backend.close());

async function signedIn(): Promise<string> {
  initServices(
    { backendUrl: backend.url, backendPublicKey: KEY, apiBaseUrl: backend.url },
    { storage: memoryStorage() },
  );
  expect(await signInUser("ada@example.com", "correct horse")).toEqual({ ok: true });
  const token = (await currentSession())?.access_token ?? "";
  backend.requests.length = 0;
  return token;
}

function signedOut() {
  initServices(
    { backendUrl: backend.url, backendPublicKey: KEY, apiBaseUrl: backend.url },
    { storage: memoryStorage() },
  );
  backend.requests.length = 0;
}

function onlyRequest(path: string) {
  const matching = backend.requests.filter((r) => r.url === path);
  expect(matching).toHaveLength(1);
  return matching[0];
}

/** Splits a multipart body into its parts: headers (lower-case names) and raw content. */
function multipartParts(body: Buffer, contentType: string) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(contentType);
  if (!boundary) throw new Error(`no boundary in ${contentType}`);
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts: { headers: Record<string, string>; content: Buffer }[] = [];
  let at = body.indexOf(delimiter);
  while (at >= 0) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === "--") break;
    const next = body.indexOf(delimiter, start);
    const part = body.subarray(start + 2, next - 2); // drop CRLF after delimiter and before next
    const split = part.indexOf("\r\n\r\n");
    const headers: Record<string, string> = {};
    for (const line of part.subarray(0, split).toString("utf8").split("\r\n")) {
      const colon = line.indexOf(":");
      headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    parts.push({ headers, content: part.subarray(split + 4) });
    at = next;
  }
  return parts;
}

describe("requestPlan", () => {
  beforeEach(async () => {
    await signedIn();
    backend.planAnswer = {
      status: 200,
      body: { version: 1, steps: [{ type: "cut" }], renderPreset: "shorts_9_16", modelUsed: "m-1" },
    };
  });

  it("sends the trimmed command, the path, the length with its fractions and the language", async () => {
    const token = (await currentSession())?.access_token;
    const answer = await requestPlan("  cut the pauses \n", "C:\\clips\\a.mp4", 20.046, null, "ar");
    expect(answer).toEqual(backend.planAnswer.body);
    const request = onlyRequest("/api/prompt/plan");
    expect(request.method).toBe("POST");
    expect(request.body.toString("utf8")).toBe(
      '{"command":"cut the pauses","mediaId":"C:\\\\clips\\\\a.mp4","durationSec":20.046,"locale":"ar"}',
    );
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers.authorization).toBe(`Bearer ${token}`);
  });

  it("carries projectId, in its place, only when a project is chosen", async () => {
    await requestPlan("zoom", "/v/b.mov", 3, "p-7", "en");
    await requestPlan("zoom", "/v/b.mov", 3, undefined, "en");
    const [withProject, without] = backend.requests.filter((r) => r.url === "/api/prompt/plan");
    expect(Object.keys(JSON.parse(withProject.body.toString()))).toEqual([
      "command",
      "mediaId",
      "durationSec",
      "projectId",
      "locale",
    ]);
    expect(JSON.parse(withProject.body.toString()).projectId).toBe("p-7");
    expect(without.body.toString()).not.toContain("projectId");
  });

  it.each([401, 404, 500, 503])(
    "fails with the status when the service answers %i",
    async (status) => {
      backend.planAnswer = { status, body: { error: "no" } };
      await expect(requestPlan("x", "/a.mp4", 1, null, "en")).rejects.toThrow(
        new Error(`plan request failed (${status})`),
      );
    },
  );

  it("fails with the JSON reader's message on a body that is not JSON", async () => {
    backend.planAnswer = { status: 200, rawBody: "<html>" };
    await expect(requestPlan("x", "/a.mp4", 1, null, "en")).rejects.toBeInstanceOf(SyntaxError);
  });

  it("fails with 'not signed in' and sends nothing without a session", async () => {
    signedOut();
    const failure = await requestPlan("x", "/a.mp4", 1, null, "en").catch((e: unknown) => e);
    expect(String(failure)).toBe("Error: not signed in");
    expect(backend.requests.filter((r) => r.url.startsWith("/api/"))).toEqual([]);
  });
});

describe("transcribeAudio", () => {
  // Bytes that survive only an exact Base64 decoding: every value 0..255.
  const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

  beforeEach(async () => {
    await signedIn();
    backend.transcribeAnswer = {
      status: 200,
      body: { words: [{ text: "hello", startMs: 0, endMs: 420 }], extra: true },
    };
  });

  it("uploads audio, mediaId and projectId as parts in that order", async () => {
    const answer = await transcribeAudio(bytes.toString("base64"), "/v/my clip.mp4", "p-1");
    expect(answer.words).toEqual([{ text: "hello", startMs: 0, endMs: 420 }]);
    const request = onlyRequest("/api/transcribe");
    expect(request.method).toBe("POST");
    expect(request.headers.authorization).toMatch(/^Bearer ey/);
    const contentType = request.headers["content-type"] ?? "";
    expect(contentType).toMatch(/^multipart\/form-data; boundary=/);
    const parts = multipartParts(request.body, contentType);
    expect(parts.map((p) => p.headers["content-disposition"])).toEqual([
      'form-data; name="audio"; filename="audio.mp3"',
      'form-data; name="mediaId"',
      'form-data; name="projectId"',
    ]);
    expect(parts[0].headers["content-type"]).toBe("audio/mpeg");
    expect(parts[0].content.equals(bytes)).toBe(true);
    expect(parts[1].content.toString("utf8")).toBe("/v/my clip.mp4");
    expect(parts[2].content.toString("utf8")).toBe("p-1");
  });

  it("leaves the projectId part out when no project is chosen", async () => {
    await transcribeAudio(bytes.toString("base64"), "/v/a.mp4", null);
    const request = onlyRequest("/api/transcribe");
    const parts = multipartParts(request.body, request.headers["content-type"] ?? "");
    expect(parts.map((p) => /name="(\w+)"/.exec(p.headers["content-disposition"])?.[1])).toEqual([
      "audio",
      "mediaId",
    ]);
  });

  it("takes an empty word list as a transcript of no words", async () => {
    backend.transcribeAnswer = { status: 200, body: { words: [] } };
    expect(await transcribeAudio("", "/v/a.mp4", null)).toEqual({ words: [] });
  });

  it("fails with the status outside 200 to 299", async () => {
    backend.transcribeAnswer = { status: 413, body: {} };
    await expect(transcribeAudio("AAAA", "/v/a.mp4", null)).rejects.toThrow(
      new Error("transcribe request failed (413)"),
    );
  });

  it("fails with 'not signed in' without a session", async () => {
    signedOut();
    await expect(transcribeAudio("AAAA", "/v/a.mp4", null)).rejects.toThrow(
      new Error("not signed in"),
    );
  });

  it("with a progress listener names the job last and asks how far it is until the answer", async () => {
    backend.transcribeDelayMs = PROGRESS_POLL_MS * 2.5;
    backend.progressAnswer = { status: 200, body: { stage: "recognising", progress: 40 } };
    const heard: unknown[] = [];
    try {
      await transcribeAudio("AAAA", "/v/a.mp4", "p-1", (p) => heard.push(p));
    } finally {
      backend.transcribeDelayMs = 0;
    }
    const upload = onlyRequest("/api/transcribe");
    const parts = multipartParts(upload.body, upload.headers["content-type"] ?? "");
    expect(parts.map((p) => /name="(\w+)"/.exec(p.headers["content-disposition"])?.[1])).toEqual([
      "audio",
      "mediaId",
      "projectId",
      "jobId",
    ]);
    const jobId = parts[3].content.toString("utf8");
    expect(jobId).toMatch(/^[0-9a-f-]{36}$/);

    const polls = backend.requests.filter((r) => r.url.startsWith("/api/transcribe/progress"));
    expect(polls.length).toBeGreaterThanOrEqual(1);
    expect(polls.every((r) => r.url === `/api/transcribe/progress?jobId=${jobId}`)).toBe(true);
    expect(polls[0].headers.authorization).toBe(upload.headers.authorization);
    expect(heard[0]).toEqual({ stage: "recognising", progress: 40 });

    // No question after the answer.
    const count = polls.length;
    await new Promise((resolve) => setTimeout(resolve, PROGRESS_POLL_MS * 1.5));
    expect(
      backend.requests.filter((r) => r.url.startsWith("/api/transcribe/progress")),
    ).toHaveLength(count);
  });
});

describe("listProjects", () => {
  const rows = [
    { id: "p2", name: "Newer", status: "draft", updated_at: "2026-02-01T00:00:00Z" },
    { id: "p1", name: "Older", status: "done", updated_at: "2026-01-01T00:00:00Z" },
  ];

  it("queries the columns newest first with the user's token and keeps the order", async () => {
    const token = await signedIn();
    backend.projectsAnswer = { status: 200, body: rows };
    expect(await listProjects()).toEqual(rows);
    const [request] = backend.requests.filter((r) => r.url.startsWith("/rest/v1/projects"));
    const url = new URL(request.url, "http://x");
    expect(request.method).toBe("GET");
    expect([...url.searchParams]).toEqual([
      ["select", "id,name,status,updated_at"],
      ["order", "created_at.desc"],
    ]);
    expect(request.headers.apikey).toBe(KEY);
    expect(request.headers.authorization).toBe(`Bearer ${token}`);
  });

  it("sends the public key as bearer when signed out", async () => {
    signedOut();
    backend.projectsAnswer = { status: 200, body: [] };
    await listProjects();
    const [request] = backend.requests.filter((r) => r.url.startsWith("/rest/v1/projects"));
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`);
  });

  it.each([
    ["a failed query", { status: 500, body: { message: "boom" } }],
    ["an answer that is no list", { status: 200, body: { rows: [] } }],
    ["a body that is not JSON", { status: 200, rawBody: "nope" }],
  ])("gives the empty list for %s", async (_name, answer) => {
    await signedIn();
    backend.projectsAnswer = answer;
    expect(await listProjects()).toEqual([]);
  });

  it("gives the empty list when the service cannot be reached", async () => {
    initServices(
      { backendUrl: "http://127.0.0.1:1", backendPublicKey: KEY, apiBaseUrl: backend.url },
      { storage: memoryStorage() },
    );
    expect(await listProjects()).toEqual([]);
  });
});
