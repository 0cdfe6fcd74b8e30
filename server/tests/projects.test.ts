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
