import { afterAll, beforeAll, expect, it } from "vitest";
import { client, removeDir, signedUpClient, startServer, type RunningServer } from "./harness";

let server: RunningServer;
beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.stop();
  removeDir(server.dataDir);
});

it("serves 100 concurrent sign-ins and project listings without an error", async () => {
  const users = await Promise.all(Array.from({ length: 5 }, () => signedUpClient(server.url)));
  await Promise.all(
    users.map((u, i) => u.client.from("projects").insert({ name: `project ${i}` })),
  );

  const results = await Promise.all(
    Array.from({ length: 100 }, async (_, i) => {
      const user = users[i % users.length];
      const c = client(server.url);
      const signIn = await c.auth.signInWithPassword({
        email: user.email,
        password: "correct horse",
      });
      if (signIn.error) return `sign-in ${i}: ${signIn.error.message}`;
      const list = await c
        .from("projects")
        .select("id, name, status, updated_at")
        .order("created_at", { ascending: false });
      if (list.error) return `list ${i}: ${list.error.message}`;
      if (list.data.length !== 1 || list.data[0].name !== `project ${i % users.length}`) {
        return `list ${i}: wrong rows ${JSON.stringify(list.data)}`;
      }
      return "ok";
    }),
  );
  expect(results.filter((r) => r !== "ok")).toEqual([]);
}, 120_000);
