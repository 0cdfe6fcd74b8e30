import {
  chmodSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  client,
  PUBLIC_KEY,
  removeDir,
  runServerCommand,
  signedUpClient,
  startServer,
  uniqueEmail,
  type RunningServer,
} from "./harness";

let server: RunningServer;
beforeAll(async () => {
  // A 1 s reuse window keeps the reuse test short.
  server = await startServer([
    "--refresh-reuse-seconds",
    "1",
    "--cors-origin",
    "http://test.local",
  ]);
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
});

describe("accounts through supabase-js", () => {
  it("signs up with a full name, signs in, and reports the user", async () => {
    const email = uniqueEmail("Signup");
    const c = client(server.url);
    const { data, error } = await c.auth.signUp({
      email,
      password: "correct horse",
      options: { data: { full_name: "Layla Haddad" } },
    });
    expect(error).toBeNull();
    const session = data.session!;
    expect(session.token_type).toBe("bearer");
    expect(session.expires_in).toBe(3600);
    expect(session.expires_at).toBeGreaterThan(Date.now() / 1000);
    expect(session.refresh_token.length).toBeGreaterThan(20);
    expect(session.user.email).toBe(email.toLowerCase());
    expect(session.user.user_metadata.full_name).toBe("Layla Haddad");

    const other = client(server.url);
    const signIn = await other.auth.signInWithPassword({ email, password: "correct horse" });
    expect(signIn.error).toBeNull();
    expect(signIn.data.session!.user.id).toBe(session.user.id);
    expect(signIn.data.session!.access_token).not.toBe(session.access_token);

    const user = await other.auth.getUser();
    expect(user.error).toBeNull();
    expect(user.data.user!.id).toBe(session.user.id);
  });

  it("turns refusals into readable messages", async () => {
    const { email } = await signedUpClient(server.url);
    const c = client(server.url);
    const cases: [
      Promise<{ error: { message: string; status?: number } | null }>,
      string,
      number,
    ][] = [
      [
        c.auth.signInWithPassword({ email, password: "wrong password" }),
        "Invalid login credentials",
        400,
      ],
      [
        c.auth.signInWithPassword({ email: uniqueEmail(), password: "whatever1" }),
        "Invalid login credentials",
        400,
      ],
      [c.auth.signUp({ email, password: "another one" }), "User already registered", 422],
      [
        c.auth.signUp({ email: uniqueEmail(), password: "123" }),
        "Password should be at least 6 characters.",
        422,
      ],
      [
        c.auth.signUp({ email: "not-an-address", password: "long enough" }),
        "Unable to validate email address: invalid format",
        400,
      ],
    ];
    for (const [request, message, status] of cases) {
      const { error } = await request;
      expect(error?.message).toBe(message);
      expect(error?.status).toBe(status);
    }
    const weak = await c.auth.signUp({ email: uniqueEmail(), password: "123" });
    expect(weak.error?.name).toBe("AuthWeakPasswordError");
  });

  it("rotates refresh tokens, forgives a quick retry and ends the session on later reuse", async () => {
    const { client: c, session } = await signedUpClient(server.url);
    const first = await c.auth.refreshSession({ refresh_token: session.refresh_token });
    expect(first.error).toBeNull();
    const rotated = first.data.session!;
    expect(rotated.refresh_token).not.toBe(session.refresh_token);

    // Within the reuse window the old token still answers (two tabs racing).
    const retry = await client(server.url).auth.refreshSession({
      refresh_token: session.refresh_token,
    });
    expect(retry.error).toBeNull();
    expect(retry.data.session!.user.id).toBe(session.user.id);

    await new Promise((r) => setTimeout(r, 1300));
    const reuse = await client(server.url).auth.refreshSession({
      refresh_token: session.refresh_token,
    });
    expect(reuse.error?.message).toBe("Invalid Refresh Token: Already Used");
    // A leaked token's reuse ends the whole session: the newest token is dead too.
    const newest = retry.data.session!.refresh_token;
    const after = await client(server.url).auth.refreshSession({ refresh_token: newest });
    expect(after.error?.message).toMatch(/Invalid Refresh Token/);
    const unknown = await client(server.url).auth.refreshSession({
      refresh_token: "made-up-token",
    });
    expect(unknown.error?.message).toBe("Invalid Refresh Token: Refresh Token Not Found");
  });

  it("gives two clients refreshing the same token at once the same new token", async () => {
    const { session } = await signedUpClient(server.url);
    const [a, b] = await Promise.all(
      [0, 1].map(() =>
        client(server.url).auth.refreshSession({ refresh_token: session.refresh_token }),
      ),
    );
    expect([a.error, b.error]).toEqual([null, null]);
    expect(a.data.session!.refresh_token).toBe(b.data.session!.refresh_token);
    // Once the reuse window has passed, the shared token still renews the session.
    await new Promise((r) => setTimeout(r, 1300));
    const later = await client(server.url).auth.refreshSession({
      refresh_token: a.data.session!.refresh_token,
    });
    expect(later.error).toBeNull();
  });

  it("global sign-out revokes every session of the user", async () => {
    const { client: a, email } = await signedUpClient(server.url);
    const b = client(server.url);
    const other = await b.auth.signInWithPassword({ email, password: "correct horse" });
    expect(other.error).toBeNull();

    const { error } = await a.auth.signOut(); // scope=global by default
    expect(error).toBeNull();
    expect((await a.auth.getSession()).data.session).toBeNull();

    const refresh = await client(server.url).auth.refreshSession({
      refresh_token: other.data.session!.refresh_token,
    });
    expect(refresh.error?.message).toMatch(/Invalid Refresh Token/);
    const user = await b.auth.getUser();
    expect(user.data.user).toBeNull();
    expect(user.error).not.toBeNull();
  });

  it("checks the apikey on every request and answers CORS for allowed origins only", async () => {
    const noKey = await fetch(`${server.url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      body: JSON.stringify({ email: "a@b.co", password: "x" }),
    });
    expect(noKey.status).toBe(401);
    const wrongKey = await fetch(`${server.url}/rest/v1/projects?select=id`, {
      headers: { apikey: "crovin-local-dev-key" },
    });
    expect(wrongKey.status).toBe(401);
    expect((await wrongKey.json()).message).toBe("Invalid API key");

    const preflight = await fetch(`${server.url}/auth/v1/token?grant_type=password`, {
      method: "OPTIONS",
      headers: {
        Origin: "crovin://localhost",
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "apikey,authorization,content-type,x-client-info",
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get("access-control-allow-origin")).toBe("crovin://localhost");
    expect(preflight.headers.get("access-control-allow-headers")).toMatch(/apikey/);
    const extra = await fetch(`${server.url}/auth/v1/health`, {
      headers: { Origin: "http://test.local" },
    });
    expect(extra.headers.get("access-control-allow-origin")).toBe("http://test.local");
    const foreign = await fetch(`${server.url}/auth/v1/health`, {
      headers: { Origin: "https://evil.example" },
    });
    expect(foreign.headers.get("access-control-allow-origin")).toBeNull();
    expect(PUBLIC_KEY).not.toBe("crovin-local-dev-key");
  });
});

describe("the token-signing secret", () => {
  it("is made on first start, readable by the owner only, and never printed", async () => {
    const file = path.join(server.dataDir, "jwt-secret");
    expect(statSync(file).mode & 0o777).toBe(0o600);
    const secret = readFileSync(file, "utf8").trim();
    expect(secret.length).toBeGreaterThanOrEqual(32);
    await signedUpClient(server.url);
    expect(server.output()).not.toContain(secret);
  });
});

describe("the service's own user", () => {
  it("alone holds the per-user key, the data folder and the database, even made earlier", async () => {
    const dataDir = mkdtempSync(path.join(tmpdir(), "crovin-owner-"));
    chmodSync(dataDir, 0o755);
    writeFileSync(path.join(dataDir, "crovin.sqlite3"), "");
    chmodSync(path.join(dataDir, "crovin.sqlite3"), 0o644);
    const owned = await startServer([], dataDir, []);
    try {
      await fetch(`${owned.url}/auth/v1/health`); // the database is in use: journals exist
      const key = readFileSync(path.join(dataDir, "public-key"), "utf8").trim();
      expect(key.length).toBeGreaterThanOrEqual(32);
      const modes = Object.fromEntries(
        readdirSync(dataDir).map((name) => [name, statSync(path.join(dataDir, name)).mode & 0o777]),
      );
      expect(statSync(dataDir).mode & 0o777).toBe(0o700);
      for (const name of ["public-key", "jwt-secret", "crovin.sqlite3", "crovin.sqlite3-wal"]) {
        expect([name, modes[name]]).toEqual([name, 0o600]);
      }
      const settings = (apikey: string) =>
        fetch(`${owned.url}/auth/v1/settings`, { headers: { apikey } }).then((r) => r.status);
      expect(await settings(key)).toBe(200);
      expect(await settings("crovin-local-dev-key")).toBe(401);
      expect(owned.output()).not.toContain(key);
    } finally {
      await owned.stop();
    }
    // The same key on the next start; the development key only when asked for.
    const again = await startServer([], dataDir, ["--development-key"]);
    try {
      const status = await fetch(`${again.url}/auth/v1/settings`, {
        headers: { apikey: "crovin-local-dev-key" },
      }).then((r) => r.status);
      expect(status).toBe(200);
    } finally {
      await again.stop();
      removeDir(dataDir);
    }
  });
});

describe("sign-up with address confirmation switched on", () => {
  it("returns no session until the address is confirmed", async () => {
    const confirming = await startServer(["--confirm-email"]);
    try {
      const email = uniqueEmail();
      const c = client(confirming.url);
      const { data, error } = await c.auth.signUp({ email, password: "correct horse" });
      expect(error).toBeNull();
      expect(data.session).toBeNull();
      expect(data.user!.email).toBe(email.toLowerCase());

      const early = await c.auth.signInWithPassword({ email, password: "correct horse" });
      expect(early.error?.message).toBe("Email not confirmed");

      const confirm = runServerCommand(["user", "confirm", email, "--data", confirming.dataDir]);
      expect(confirm.status).toBe(0);
      const later = await c.auth.signInWithPassword({ email, password: "correct horse" });
      expect(later.error).toBeNull();
      expect(later.data.session!.user.email_confirmed_at).toBeTruthy();
    } finally {
      await confirming.stop();
      removeDir(confirming.dataDir);
    }
  });
});

describe("guessing passwords", () => {
  it("is limited per account and per address with 429 over_request_rate_limit", async () => {
    const limited = await startServer();
    try {
      const { email } = await signedUpClient(limited.url);
      const c = client(limited.url);
      const tries = [];
      for (let i = 0; i < 6; i++) {
        tries.push((await c.auth.signInWithPassword({ email, password: `wrong ${i}` })).error);
      }
      expect(tries.slice(0, 5).map((e) => e?.status)).toEqual([400, 400, 400, 400, 400]);
      expect([tries[5]?.status, tries[5]?.code]).toEqual([429, "over_request_rate_limit"]);
      // The right password does not get through while the account is held back.
      const right = await c.auth.signInWithPassword({ email, password: "correct horse" });
      expect(right.error?.status).toBe(429);

      // Guesses spread over many accounts run into the limit of the address.
      const statuses = [];
      for (let i = 0; i < 30; i++) {
        const e = (await c.auth.signInWithPassword({ email: uniqueEmail(), password: "guess 1" }))
          .error;
        statuses.push(e?.status);
      }
      expect(statuses.filter((s) => s === 429).length).toBeGreaterThan(0);
      const fresh = await signedUpClient(limited.url);
      const blocked = await c.auth.signInWithPassword({
        email: fresh.email,
        password: "correct horse",
      });
      expect(blocked.error?.status).toBe(429);
    } finally {
      await limited.stop();
      removeDir(limited.dataDir);
    }
  }, 60_000);
});

describe("e-mail addresses that display like another", () => {
  it("are refused at sign-up", async () => {
    const c = client(server.url);
    const lookAlikes = [
      "a\u0001lice@example.com", // control character
      "al\u200bice@example.com", // zero-width space
      "\u0430lice@example.com", // Cyrillic a
      "alice@ex\u0430mple.com", // Cyrillic a in the domain
      "\u202ealice@example.com", // right-to-left override
      "alice\u00a0@example.com", // no-break space
    ];
    for (const email of lookAlikes) {
      const { error } = await c.auth.signUp({ email, password: "long enough" });
      expect([email, error?.status, error?.message]).toEqual([
        email,
        400,
        "Unable to validate email address: invalid format",
      ]);
    }
  });
});
