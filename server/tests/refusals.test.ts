// Every refusal of the service answers with its own status, once-only CORS headers and a body
// the clients can read; a refused write leaves nothing behind.
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  PUBLIC_KEY,
  rawRequest,
  removeDir,
  signedUpClient,
  startServer,
  type RunningServer,
} from "./harness";

const ORIGIN = "crovin://localhost";
let server: RunningServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
});

/** An access token signed with the service's own secret, for claims it never issued. */
function signedToken(claims: Record<string, unknown>): string {
  const secret = readFileSync(path.join(server.dataDir, "jwt-secret"), "utf8").trim();
  const part = (value: object) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const input = `${part({ alg: "HS256", typ: "JWT" })}.${part(claims)}`;
  return `${input}.${createHmac("sha256", secret).update(input).digest("base64url")}`;
}

describe("account refusals", () => {
  it("answer 400/401/403 with the client's error code and one copy of each CORS header", async () => {
    const live = await signedUpClient(server.url);
    const ended = await signedUpClient(server.url);
    const endedToken = ended.session.access_token;
    expect((await ended.client.auth.signOut()).error).toBeNull();
    const claims = JSON.parse(
      Buffer.from(live.session.access_token.split(".")[1], "base64url").toString(),
    );
    const expired = signedToken({ ...claims, exp: Math.floor(Date.now() / 1000) - 10 });
    const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });
    const json = { "Content-Type": "application/json" };

    const cases: [
      string,
      string,
      string,
      Record<string, string>,
      string | undefined,
      number,
      string,
    ][] = [
      ["user, forged token", "GET", "/auth/v1/user", bearer("a.b.c"), undefined, 401, "bad_jwt"],
      ["user, expired token", "GET", "/auth/v1/user", bearer(expired), undefined, 401, "bad_jwt"],
      [
        "user, signed out",
        "GET",
        "/auth/v1/user",
        bearer(endedToken),
        undefined,
        403,
        "session_not_found",
      ],
      ["user, no token", "GET", "/auth/v1/user", {}, undefined, 401, "no_authorization"],
      ["logout, forged token", "POST", "/auth/v1/logout", bearer("x"), undefined, 401, "bad_jwt"],
      [
        "logout, signed out",
        "POST",
        "/auth/v1/logout",
        bearer(endedToken),
        undefined,
        403,
        "session_not_found",
      ],
      [
        "logout, bad scope",
        "POST",
        "/auth/v1/logout?scope=all",
        bearer(live.session.access_token),
        undefined,
        400,
        "validation_failed",
      ],
      [
        "token, malformed JSON",
        "POST",
        "/auth/v1/token?grant_type=password",
        json,
        "{email",
        400,
        "bad_json",
      ],
      ["signup, malformed JSON", "POST", "/auth/v1/signup", json, "[1,", 400, "bad_json"],
      [
        "token, unknown grant",
        "POST",
        "/auth/v1/token?grant_type=magic",
        json,
        "{}",
        400,
        "validation_failed",
      ],
    ];
    for (const [name, method, route, headers, body, status, code] of cases) {
      const res = await fetch(server.url + route, {
        method,
        headers: { apikey: PUBLIC_KEY, Origin: ORIGIN, ...headers },
        body,
      });
      const answer = await res.json();
      expect([name, res.status, answer.code ?? answer.error_code]).toEqual([name, status, code]);
      // Node's fetch joins a repeated header with ", "; a browser refuses the answer outright.
      expect([name, res.headers.get("access-control-allow-origin")]).toEqual([name, ORIGIN]);
      expect([name, res.headers.get("vary")]).toEqual([name, "Origin"]);
    }
  });

  it("signs out a POST that has no body and no Content-Length", async () => {
    const { session } = await signedUpClient(server.url);
    const answer = await rawRequest(
      server.url,
      "POST /auth/v1/logout?scope=global HTTP/1.1\r\n" +
        `Host: 127.0.0.1\r\napikey: ${PUBLIC_KEY}\r\n` +
        `Authorization: Bearer ${session.access_token}\r\n\r\n`,
    );
    expect(answer.status).toBe(204);
    const user = await fetch(`${server.url}/auth/v1/user`, {
      headers: { apikey: PUBLIC_KEY, Authorization: `Bearer ${session.access_token}` },
    });
    expect(user.status).toBe(403);
  });

  it("keeps the CORS headers single on the product endpoints' errors too", async () => {
    for (const route of ["/api/prompt/plan", "/api/transcribe", "/no/such/path"]) {
      const res = await fetch(server.url + route, { method: "POST", headers: { Origin: ORIGIN } });
      expect([route, res.status >= 400]).toEqual([route, true]);
      expect([route, res.headers.get("access-control-allow-origin")]).toEqual([route, ORIGIN]);
    }
  });
});

describe("single-row writes that match several rows", () => {
  it("answer 406 and change nothing", async () => {
    const { client: c } = await signedUpClient(server.url);
    const names = ["a", "b", "c"];
    expect((await c.from("projects").insert(names.map((name) => ({ name })))).error).toBeNull();
    const listed = async () =>
      ((await c.from("projects").select("name").order("name")).data ?? []).map((r) => r.name);

    const insert = await c
      .from("projects")
      .insert([{ name: "d" }, { name: "e" }])
      .select()
      .single();
    const rename = await c
      .from("projects")
      .update({ name: "z" })
      .neq("name", "x")
      .select()
      .single();
    const remove = await c.from("projects").delete().neq("name", "x").select().single();
    for (const refused of [insert, rename, remove]) {
      expect(refused.status).toBe(406);
      expect(refused.error?.code).toBe("PGRST116");
    }
    expect(await listed()).toEqual(names);

    // Exactly one row is still a single-row write.
    const one = await c.from("projects").update({ name: "b2" }).eq("name", "b").select().single();
    expect(one.data?.name).toBe("b2");
  });
});
