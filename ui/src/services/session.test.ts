// The account session driven through supabase-js against a real HTTP server.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Session } from "@supabase/auth-js";
import { initServices } from "./backend";
import { currentSession, signInUser, signOutUser, signUpUser, subscribeSession } from "./session";
import { crovinServerBinary, startCrovinServer, type CrovinServer } from "./testing/crovinServer";
import { memoryStorage, startFakeBackend, type FakeBackend } from "./testing/fakeBackend";

const KEY = "test-public-key";
let backend: FakeBackend;
let unsubscribe: (() => void) | undefined;
let closedUrl: string;

beforeAll(async () => {
  backend = await startFakeBackend({ publicKey: KEY });
  backend.users.push({ id: "user-1", email: "ada@example.com", password: "correct horse" });
  // An address where nothing listens: a server started and closed again.
  const gone = await startFakeBackend();
  closedUrl = gone.url;
  await gone.close();
});
afterAll(() => backend.close());
afterEach(() => {
  unsubscribe?.();
  unsubscribe = undefined;
  backend.requests.length = 0;
  backend.logoutAnswer = { status: 204 };
  backend.options.confirmSignUp = false;
});

/** Starts the page's services as at launch and follows the session. */
function start(storage = memoryStorage(), backendUrl = backend.url) {
  initServices({ backendUrl, backendPublicKey: KEY, apiBaseUrl: backendUrl }, { storage });
  const seen: (Session | null)[] = [];
  unsubscribe = subscribeSession((session) => seen.push(session));
  return { storage, seen };
}

async function until(condition: () => boolean, what: string) {
  for (let i = 0; i < 200 && !condition(); i++) await new Promise((r) => setTimeout(r, 10));
  if (!condition()) throw new Error(`timed out waiting for ${what}`);
}

function bodyOf(path: string) {
  const request = backend.requests.find((r) => r.url === path);
  if (!request) throw new Error(`no request to ${path}`);
  const text = request.body.toString("utf8");
  return { request, json: (text ? JSON.parse(text) : null) as Record<string, unknown> | null };
}

function storedSession(storage: ReturnType<typeof memoryStorage>) {
  const [entry] = [...storage.items].filter(([key]) => !key.endsWith("-user"));
  return entry ? (JSON.parse(entry[1]) as { access_token: string }) : undefined;
}

describe("account session", () => {
  it("tells a new subscriber once that there is no session, then every sign-in", async () => {
    const { seen, storage } = start();
    await until(() => seen.length === 1, "the first answer");
    expect(seen).toEqual([null]);
    expect(await currentSession()).toBeNull();

    expect(await signInUser("ada@example.com", "correct horse")).toEqual({ ok: true });
    await until(() => seen.length === 2, "the sign-in");
    expect(seen[1]?.user.email).toBe("ada@example.com");
    expect(seen[1]?.user.id).toBe("user-1");
    expect(storedSession(storage)?.access_token).toBe(seen[1]?.access_token);

    const { request, json } = bodyOf("/auth/v1/token?grant_type=password");
    expect(json).toMatchObject({ email: "ada@example.com", password: "correct horse" });
    expect(request.headers.apikey).toBe(KEY);
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`);
  });

  it("reports a refused sign-in with the service's text and keeps the user signed out", async () => {
    const { seen, storage } = start();
    await until(() => seen.length === 1, "the first answer");
    expect(await signInUser("ada@example.com", "wrong")).toEqual({
      ok: false,
      error: "Invalid login credentials",
    });
    expect(seen).toEqual([null]);
    expect(storedSession(storage)).toBeUndefined();
  });

  it("reports the transport's message when the service cannot be reached", async () => {
    const { seen } = start(memoryStorage(), closedUrl);
    await until(() => seen.length === 1, "the first answer");
    const outcome = await signInUser("ada@example.com", "correct horse");
    expect(outcome.ok).toBe(false);
    expect(outcome.ok ? "" : outcome.error).toBe("fetch failed");
  });

  it("finds the stored session at the next start without asking the service", async () => {
    const first = start();
    await signInUser("ada@example.com", "correct horse");
    await until(() => first.seen.length === 2, "the sign-in");
    unsubscribe?.();
    backend.requests.length = 0;

    const again = start(first.storage);
    await until(() => again.seen.length >= 1, "the first answer");
    await new Promise((r) => setTimeout(r, 50));
    expect(again.seen).toHaveLength(1);
    expect(again.seen[0]?.access_token).toBe(first.seen[1]?.access_token);
    expect(backend.requests.filter((r) => r.url.startsWith("/auth/"))).toEqual([]);
  });

  it("renews an expired stored session at start", async () => {
    const storage = memoryStorage();
    const user = backend.users[0];
    const expired = backend.issueSession(user, -60);
    storage.setItem("sb-127-auth-token", JSON.stringify(expired));

    const { seen } = start(storage);
    await until(() => seen.length >= 1, "the first answer");
    expect(seen[0]?.access_token).not.toBe(expired.access_token);
    expect(seen[0]?.user.email).toBe("ada@example.com");
    expect(bodyOf("/auth/v1/token?grant_type=refresh_token").json).toEqual({
      refresh_token: expired.refresh_token,
    });
  });

  it("ends the session when the service refuses the renewal", async () => {
    const storage = memoryStorage();
    const expired = backend.issueSession(backend.users[0], -60);
    backend.refreshTokens.delete(expired.refresh_token as string);
    storage.setItem("sb-127-auth-token", JSON.stringify(expired));

    const { seen } = start(storage);
    await until(() => seen.length >= 1, "the first answer");
    expect(seen.at(-1)).toBeNull();
    expect(storedSession(storage)).toBeUndefined();
  });

  it("signs up with the full name and signs in when the service returns a session", async () => {
    const { seen } = start();
    await until(() => seen.length === 1, "the first answer");
    expect(await signUpUser("grace@example.com", "hunter22", "Grace Hopper")).toEqual({ ok: true });
    await until(() => seen.length === 2, "the sign-up");
    expect(seen[1]?.user.email).toBe("grace@example.com");
    expect(bodyOf("/auth/v1/signup").json).toMatchObject({
      email: "grace@example.com",
      password: "hunter22",
      data: { full_name: "Grace Hopper" },
    });
  });

  it("stays signed out without a failure when the address must be confirmed first", async () => {
    backend.options.confirmSignUp = true;
    const { seen } = start();
    await until(() => seen.length === 1, "the first answer");
    expect(await signUpUser("linus@example.com", "secret1", "Linus")).toEqual({ ok: true });
    await new Promise((r) => setTimeout(r, 50));
    expect(seen).toEqual([null]);
    expect(await currentSession()).toBeNull();
  });

  it("reports a refused sign-up with the service's text", async () => {
    start();
    expect(await signUpUser("ada@example.com", "whatever1", "Ada")).toEqual({
      ok: false,
      error: "User already registered",
    });
  });

  it.each([
    [204, true],
    [401, true],
    [403, true],
    [404, true],
    [500, false],
    [503, false],
  ])("sign-out answered %i removes the session: %s", async (status, removed) => {
    backend.logoutAnswer =
      status === 204 ? { status } : { status, body: { code: status, msg: `status ${status}` } };
    const { seen, storage } = start();
    await signInUser("ada@example.com", "correct horse");
    await until(() => seen.length === 2, "the sign-in");
    const token = seen[1]?.access_token;

    await signOutUser();
    const { request } = bodyOf("/auth/v1/logout?scope=global");
    expect(request.headers.authorization).toBe(`Bearer ${token}`);
    if (removed) {
      await until(() => seen.length === 3, "the sign-out");
      expect(seen[2]).toBeNull();
      expect(storedSession(storage)).toBeUndefined();
    } else {
      await new Promise((r) => setTimeout(r, 50));
      expect(seen).toHaveLength(2);
      expect((await currentSession())?.access_token).toBe(token);
    }
  });

  it("keeps the session when the service cannot be reached for the sign-out", async () => {
    const storage = memoryStorage();
    storage.setItem("sb-127-auth-token", JSON.stringify(backend.issueSession(backend.users[0])));
    const { seen } = start(storage, closedUrl);
    await until(() => seen.length === 1, "the first answer");
    await signOutUser();
    expect(await currentSession()).not.toBeNull();
    expect(seen).toHaveLength(1);
  });
});

// The same session rules against the real local service, when it has been built.
describe.skipIf(!crovinServerBinary())("account session against crovin-server", () => {
  let server: CrovinServer;
  let confirming: CrovinServer;
  beforeAll(async () => {
    server = await startCrovinServer({ publicKey: KEY });
    confirming = await startCrovinServer({ publicKey: KEY, extraArgs: ["--confirm-email"] });
  });
  afterAll(async () => {
    await server?.close();
    await confirming?.close();
  });

  it("signs up, out, in with the stored session found at restart, and refuses a wrong password", async () => {
    const { seen, storage } = start(memoryStorage(), server.url);
    await until(() => seen.length === 1, "the first answer");
    expect(seen).toEqual([null]);

    expect(await signUpUser("ada@example.com", "correct horse", "Ada")).toEqual({ ok: true });
    await until(() => seen.length === 2, "the sign-up");
    expect(seen[1]?.user.email).toBe("ada@example.com");

    await signOutUser();
    await until(() => seen.length === 3, "the sign-out");
    expect(seen[2]).toBeNull();

    const refused = await signInUser("ada@example.com", "wrong password");
    expect(refused.ok).toBe(false);
    expect(refused.ok ? "" : refused.error).not.toBe("");

    expect(await signInUser("ada@example.com", "correct horse")).toEqual({ ok: true });
    await until(() => seen.length === 4, "the sign-in");
    unsubscribe?.();

    const again = start(storage, server.url);
    await until(() => again.seen.length === 1, "the restart");
    expect(again.seen[0]?.access_token).toBe(seen[3]?.access_token);
  });

  it("gives no session and no failure when the address must be confirmed", async () => {
    const { seen } = start(memoryStorage(), confirming.url);
    await until(() => seen.length === 1, "the first answer");
    expect(await signUpUser("grace@example.com", "hunter22", "Grace")).toEqual({ ok: true });
    await new Promise((r) => setTimeout(r, 50));
    expect(seen).toEqual([null]);
  });
});
