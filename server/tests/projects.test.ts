import { spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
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
  type RunningServer,
} from "./harness";

let server: RunningServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
});

const LISTED = "id, name, status, updated_at";

describe("projects over the REST path", () => {
  it("lists only the caller's rows, newest first, and lets no one touch another's", async () => {
    const alice = await signedUpClient(server.url);
    const bob = await signedUpClient(server.url);

    for (const name of ["First cut", "Second cut", "Third cut"]) {
      const { error } = await alice.client.from("projects").insert({ name });
      expect(error).toBeNull();
    }
    const created = await bob.client
      .from("projects")
      .insert({ name: "Bob's reel", status: "active" })
      .select()
      .single();
    expect(created.error).toBeNull();
    expect(created.data).toMatchObject({
      name: "Bob's reel",
      status: "active",
      user_id: bob.session.user.id,
    });

    // The editor's own query, byte for byte.
    const list = await alice.client
      .from("projects")
      .select(LISTED)
      .order("created_at", { ascending: false });
    expect(list.error).toBeNull();
    expect(list.data!.map((p) => p.name)).toEqual(["Third cut", "Second cut", "First cut"]);
    expect(Object.keys(list.data![0]).sort()).toEqual(["id", "name", "status", "updated_at"]);
    expect(list.data![0].status).toBe("draft");

    const bobs = await bob.client
      .from("projects")
      .select(LISTED)
      .order("created_at", { ascending: false });
    expect(bobs.data!.map((p) => p.name)).toEqual(["Bob's reel"]);

    // Alice cannot rename or delete Bob's row even by naming its id.
    const bobId = created.data!.id as string;
    const rename = await alice.client
      .from("projects")
      .update({ name: "taken" })
      .eq("id", bobId)
      .select();
    expect(rename.data).toEqual([]);
    const remove = await alice.client.from("projects").delete().eq("id", bobId).select();
    expect(remove.data).toEqual([]);
    const stillThere = await bob.client.from("projects").select("name").eq("id", bobId).single();
    expect(stillThere.data).toEqual({ name: "Bob's reel" });
    const forged = await alice.client
      .from("projects")
      .insert({ name: "x", user_id: bob.session.user.id });
    expect(forged.error?.code).toBe("42501");

    // Anonymous (the public key as bearer) sees nothing and writes nothing.
    const anon = client(server.url);
    const anonList = await anon
      .from("projects")
      .select(LISTED)
      .order("created_at", { ascending: false });
    expect(anonList.error).toBeNull();
    expect(anonList.data).toEqual([]);
    expect((await anon.from("projects").insert({ name: "anon" })).error).not.toBeNull();
  });

  it("renames and deletes the caller's own rows", async () => {
    const { client: c } = await signedUpClient(server.url);
    const made = await c
      .from("projects")
      .insert({ name: "Draft" })
      .select("id, name, created_at, updated_at")
      .single();
    const id = made.data!.id as string;
    const renamed = await c
      .from("projects")
      .update({ name: "Final" })
      .eq("id", id)
      .select()
      .single();
    expect(renamed.data!.name).toBe("Final");
    expect(renamed.data!.updated_at >= made.data!.updated_at).toBe(true);
    expect((await c.from("projects").delete().eq("id", id)).error).toBeNull();
    expect((await c.from("projects").select("id")).data).toEqual([]);

    const badColumn = await c.from("projects").select("id, password_hash");
    expect(badColumn.error?.code).toBe("42703");
    const noName = await c.from("projects").insert({ status: "draft" });
    expect(noName.error?.code).toBe("23502");
  });

  it("adds a project from the terminal for a named user", async () => {
    const { client: c, email } = await signedUpClient(server.url);
    const added = runServerCommand([
      "project",
      "add",
      "From the terminal",
      "--user",
      email,
      "--data",
      server.dataDir,
    ]);
    expect(added.status).toBe(0);
    expect(JSON.parse(added.stdout).name).toBe("From the terminal");
    const list = await c.from("projects").select(LISTED);
    expect(list.data!.map((p) => p.name)).toEqual(["From the terminal"]);

    const unknown = runServerCommand([
      "project",
      "add",
      "x",
      "--user",
      "nobody@example.com",
      "--data",
      server.dataDir,
    ]);
    expect(unknown.status).toBe(1);
    expect(unknown.stderr).toMatch(/no account/);
  });

  it("refuses a forged or signed-out token instead of treating it as anonymous", async () => {
    const { client: c, session } = await signedUpClient(server.url);
    const forged = session.access_token.slice(0, -4) + "AAAA";
    const res = await fetch(`${server.url}/rest/v1/projects?select=id`, {
      headers: { apikey: PUBLIC_KEY, Authorization: `Bearer ${forged}` },
    });
    expect(res.status).toBe(401);
    await c.auth.signOut();
    const after = await fetch(`${server.url}/rest/v1/projects?select=id`, {
      headers: { apikey: PUBLIC_KEY, Authorization: `Bearer ${session.access_token}` },
    });
    expect(after.status).toBe(401);
  });
});

describe("a project's edit document", () => {
  const doc = (command: string) => ({ schemaVersion: 1, command, futureKey: { kept: true } });

  it("is saved over the version it was made from, and a stale save is refused", async () => {
    const { client: c } = await signedUpClient(server.url);
    const made = await c
      .from("projects")
      .insert({ name: "Interview" })
      .select("id, document, document_version")
      .single();
    expect(made.data).toMatchObject({ document: null, document_version: 0 });
    const id = made.data!.id as string;

    const save = (command: string, from: number) =>
      c
        .from("projects")
        .update({ document: doc(command), document_version: from })
        .eq("id", id)
        .select("document, document_version")
        .single();

    const first = await save("first", 0);
    expect(first.error).toBeNull();
    expect(first.data).toEqual({ document: doc("first"), document_version: 1 });
    expect((await save("second", 1)).data!.document_version).toBe(2);

    // Another window still holding version 1 saves: refused, and the stored document stays.
    const stale = await save("from the other window", 1);
    expect(stale.status).toBe(409);
    expect(stale.error?.code).toBe("40001");
    expect(stale.error?.message).toMatch(/changed elsewhere: stored version 2.*version 1/);
    const stored = await c
      .from("projects")
      .select("document, document_version")
      .eq("id", id)
      .single();
    expect(stored.data).toEqual({ document: doc("second"), document_version: 2 });

    // The editor's list query does not carry documents.
    const list = await c.from("projects").select(LISTED).order("created_at", { ascending: false });
    expect(Object.keys(list.data![0]).sort()).toEqual(["id", "name", "status", "updated_at"]);

    // A copy is a new row with the document at version 1.
    const copy = await c
      .from("projects")
      .insert({ name: "Interview (copy)", document: doc("from the other window") })
      .select("document, document_version")
      .single();
    expect(copy.data).toEqual({ document: doc("from the other window"), document_version: 1 });
  });

  it("keeps owners apart and refuses unversioned, malformed and oversized documents", async () => {
    const alice = await signedUpClient(server.url);
    const bob = await signedUpClient(server.url);
    const made = await alice.client
      .from("projects")
      .insert({ name: "Private", document: doc("secret") })
      .select("id")
      .single();
    const id = made.data!.id as string;

    const peek = await bob.client.from("projects").select("document").eq("id", id);
    expect(peek.data).toEqual([]);
    const overwrite = await bob.client
      .from("projects")
      .update({ document: doc("bob was here"), document_version: 1 })
      .eq("id", id)
      .select("id");
    expect(overwrite.data).toEqual([]);
    const anon = await client(server.url).from("projects").select("document").eq("id", id);
    expect(anon.data).toEqual([]);

    const refusals: [Record<string, unknown>, number, string][] = [
      [{ document: doc("x") }, 400, "22023"],
      [{ document_version: 1 }, 400, "22023"],
      [{ document: "text", document_version: 1 }, 400, "22P02"],
      [{ document: doc("x"), document_version: "1" }, 400, "22P02"],
      [
        { document: { schemaVersion: 1, pad: "x".repeat(8 * 1024 * 1024) }, document_version: 1 },
        413,
        "54000",
      ],
    ];
    for (const [body, status, code] of refusals) {
      const answer = await alice.client.from("projects").update(body).eq("id", id);
      expect([answer.status, answer.error?.code]).toEqual([status, code]);
    }
    const oversized = await alice.client
      .from("projects")
      .insert({ name: "Huge", document: { pad: "x".repeat(8 * 1024 * 1024) } });
    expect(oversized.error?.message).toMatch(/more than the limit of 8 MB/);
    const still = await alice.client
      .from("projects")
      .select("document, document_version")
      .eq("id", id)
      .single();
    expect(still.data).toEqual({ document: doc("secret"), document_version: 1 });
  });
});

describe("a database made before project documents", () => {
  it("gains the document columns on start and keeps its rows", async () => {
    const dataDir = mkdtempSync(path.join(tmpdir(), "crovin-server-old-"));
    // The projects table as the first release made it, with one row of a user who is gone.
    const made = spawnSync("python3", [
      "-c",
      `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
CREATE TABLE users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  user_metadata TEXT NOT NULL DEFAULT '{}', email_confirmed_at INTEGER, last_sign_in_at INTEGER,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE projects (id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'draft', created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
INSERT INTO users VALUES ('u-old', 'old@example.com', 'x', '{}', 1, 1, 1, 1);
INSERT INTO projects VALUES ('p-old', 'u-old', 'Old project', 'draft', 1, 1);
""")
db.commit()`,
      path.join(dataDir, "crovin.sqlite3"),
    ]);
    expect(made.status).toBe(0);
    const old = await startServer([], dataDir);
    try {
      const { client: c } = await signedUpClient(old.url);
      const row = await c.from("projects").insert({ name: "New" }).select("id").single();
      const saved = await c
        .from("projects")
        .update({ document: { schemaVersion: 1 }, document_version: 0 })
        .eq("id", row.data!.id)
        .select("document_version")
        .single();
      expect(saved.data).toEqual({ document_version: 1 });
    } finally {
      await old.stop();
    }
    const rows = spawnSync(
      "python3",
      [
        "-c",
        "import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(\"SELECT name, document, document_version FROM projects WHERE id = 'p-old'\").fetchall())",
        path.join(dataDir, "crovin.sqlite3"),
      ],
      { encoding: "utf8" },
    );
    expect(rows.stdout.trim()).toBe("[('Old project', None, 0)]");
    removeDir(dataDir);
  });
});
