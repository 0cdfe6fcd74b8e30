// A small HTTP server speaking the routes of the account service, the project
// table and the AI/transcription endpoints, for tests that drive supabase-js
// and fetch for real. It records every request with its raw body.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface RecordedRequest {
  method: string;
  /** Path and query as sent. */
  url: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
}

export interface FakeUser {
  id: string;
  email: string;
  password: string;
  fullName?: string;
}

export interface CannedAnswer {
  status: number;
  body?: unknown;
  /** Sent as it is instead of JSON. */
  rawBody?: string;
}

export interface FakeBackendOptions {
  publicKey?: string;
  /** Lifetime of issued access tokens, seconds. */
  expiresIn?: number;
  /** Sign-up answers without a session: the address must be confirmed first. */
  confirmSignUp?: boolean;
}

export interface FakeBackend {
  url: string;
  requests: RecordedRequest[];
  users: FakeUser[];
  /** Every refresh token issued and still valid. */
  refreshTokens: Map<string, string>;
  /** Answer of POST /auth/v1/logout (default 204). */
  logoutAnswer: CannedAnswer;
  /** Rows of GET /rest/v1/projects, or a canned failure. */
  projectsAnswer: CannedAnswer;
  planAnswer: CannedAnswer;
  transcribeAnswer: CannedAnswer;
  /** How long POST /api/transcribe takes to answer, in milliseconds (default 0). */
  transcribeDelayMs: number;
  /** Answer of GET /api/transcribe/progress. */
  progressAnswer: CannedAnswer;
  options: FakeBackendOptions;
  /** A session exactly as the service would issue it for a user. */
  issueSession(user: FakeUser, expiresIn?: number): Record<string, unknown>;
  close(): Promise<void>;
}

function base64url(value: object): string {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

function userRecord(user: FakeUser) {
  return {
    id: user.id,
    aud: "authenticated",
    role: "authenticated",
    email: user.email,
    email_confirmed_at: "2026-01-01T00:00:00Z",
    app_metadata: { provider: "email", providers: ["email"] },
    user_metadata: user.fullName === undefined ? {} : { full_name: user.fullName },
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  };
}

let counter = 0;

export async function startFakeBackend(options: FakeBackendOptions = {}): Promise<FakeBackend> {
  const publicKey = options.publicKey ?? "test-public-key";
  const requests: RecordedRequest[] = [];
  const users: FakeUser[] = [];
  const refreshTokens = new Map<string, string>(); // token -> user id
  const accessTokens = new Map<string, string>(); // token -> user id

  function issueSession(user: FakeUser, expiresIn = options.expiresIn ?? 3600) {
    const now = Math.floor(Date.now() / 1000);
    const sessionId = `s${++counter}`;
    const access = [
      base64url({ alg: "HS256", typ: "JWT" }),
      base64url({
        sub: user.id,
        email: user.email,
        aud: "authenticated",
        role: "authenticated",
        iat: now,
        exp: now + expiresIn,
        session_id: sessionId,
      }),
      "c2lnbmF0dXJl",
    ].join(".");
    const refresh = `refresh-${sessionId}`;
    accessTokens.set(access, user.id);
    refreshTokens.set(refresh, user.id);
    return {
      access_token: access,
      token_type: "bearer",
      expires_in: expiresIn,
      expires_at: now + expiresIn,
      refresh_token: refresh,
      user: userRecord(user),
    };
  }

  const backend: FakeBackend = {
    url: "",
    requests,
    users,
    refreshTokens,
    logoutAnswer: { status: 204 },
    projectsAnswer: { status: 200, body: [] },
    planAnswer: { status: 200, body: { steps: [], renderPreset: "youtube_16_9", modelUsed: "m" } },
    transcribeAnswer: { status: 200, body: { words: [] } },
    transcribeDelayMs: 0,
    progressAnswer: { status: 404, body: { error: "no transcription with this jobId" } },
    options,
    issueSession,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };

  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const url = req.url ?? "/";
      const cors = {
        "access-control-allow-origin": "*",
        "access-control-allow-headers": "*",
        "access-control-allow-methods": "GET, POST, PATCH, DELETE, OPTIONS",
      };
      const send = (status: number, payload?: unknown, raw?: string) => {
        if (status === 204 || (payload === undefined && raw === undefined)) {
          res.writeHead(status, cors).end();
          return;
        }
        res
          .writeHead(status, { ...cors, "content-type": "application/json" })
          .end(raw ?? JSON.stringify(payload));
      };
      const sendCanned = (answer: CannedAnswer) => send(answer.status, answer.body, answer.rawBody);
      if (req.method === "OPTIONS") return send(204);
      requests.push({ method: req.method ?? "", url, headers: req.headers, body });

      const { pathname, searchParams } = new URL(url, "http://x");
      const json = () => {
        try {
          return JSON.parse(body.toString("utf8") || "{}") as Record<string, unknown>;
        } catch {
          return {};
        }
      };
      const bearer = (req.headers.authorization ?? "").replace(/^Bearer /i, "");
      const authFailure = (status: number, code: string, msg: string) =>
        send(status, { code: status, error_code: code, msg });

      if (pathname.startsWith("/auth/v1/") || pathname.startsWith("/rest/v1/")) {
        if (req.headers.apikey !== publicKey) return send(401, { message: "Invalid API key" });
      }

      if (req.method === "POST" && pathname === "/auth/v1/token") {
        const grant = searchParams.get("grant_type");
        const input = json();
        if (grant === "password") {
          const user = users.find((u) => u.email === input.email && u.password === input.password);
          if (!user) return authFailure(400, "invalid_credentials", "Invalid login credentials");
          return send(200, issueSession(user));
        }
        if (grant === "refresh_token") {
          const token = String(input.refresh_token ?? "");
          const userId = refreshTokens.get(token);
          const user = users.find((u) => u.id === userId);
          if (!user)
            return authFailure(
              400,
              "refresh_token_not_found",
              "Invalid Refresh Token: Refresh Token Not Found",
            );
          refreshTokens.delete(token);
          return send(200, issueSession(user));
        }
        return authFailure(400, "validation_failed", "unsupported grant_type");
      }
      if (req.method === "POST" && pathname === "/auth/v1/signup") {
        const input = json();
        const email = String(input.email ?? "");
        if (users.some((u) => u.email === email))
          return authFailure(422, "user_already_exists", "User already registered");
        const data = (input.data ?? {}) as { full_name?: string };
        const user: FakeUser = {
          id: `00000000-0000-4000-8000-${String(++counter).padStart(12, "0")}`,
          email,
          password: String(input.password ?? ""),
          fullName: data.full_name,
        };
        users.push(user);
        return send(200, options.confirmSignUp ? userRecord(user) : issueSession(user));
      }
      if (req.method === "POST" && pathname === "/auth/v1/logout") {
        if (backend.logoutAnswer.status >= 200 && backend.logoutAnswer.status < 300) {
          accessTokens.delete(bearer);
        }
        return sendCanned(backend.logoutAnswer);
      }
      if (req.method === "GET" && pathname === "/auth/v1/user") {
        const user = users.find((u) => u.id === accessTokens.get(bearer));
        if (!user) return authFailure(401, "bad_jwt", "invalid JWT");
        return send(200, userRecord(user));
      }
      if (req.method === "GET" && pathname === "/rest/v1/projects") {
        return sendCanned(backend.projectsAnswer);
      }
      if (req.method === "POST" && pathname === "/api/prompt/plan") {
        return sendCanned(backend.planAnswer);
      }
      if (req.method === "POST" && pathname === "/api/transcribe") {
        const answer = backend.transcribeAnswer;
        if (backend.transcribeDelayMs > 0) {
          setTimeout(() => sendCanned(answer), backend.transcribeDelayMs);
          return;
        }
        return sendCanned(answer);
      }
      if (req.method === "GET" && pathname === "/api/transcribe/progress") {
        return sendCanned(backend.progressAnswer);
      }
      send(404, { message: "not found" });
    });
  });

  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  backend.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return backend;
}

/** A storage in memory, shaped like localStorage, so a "restart" can reuse it. */
export function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}
