import { expect, it } from "vitest";
import { client, removeDir, signedUpClient, startServer } from "./harness";

it("loses no acknowledged row when the service is killed with SIGKILL mid-write", async () => {
  const first = await startServer();
  const { client: c, email } = await signedUpClient(first.url);

  const acknowledged: string[] = [];
  let stop = false;
  // Four writers keep inserting; each row counts only once the service has answered for it.
  const writers = Array.from({ length: 4 }, async (_, w) => {
    for (let i = 0; !stop; i++) {
      const name = `w${w}-${i}`;
      try {
        const { error } = await c.from("projects").insert({ name });
        if (!error) acknowledged.push(name);
      } catch {
        return; // the connection died with the process
      }
    }
  });
  // Kill once a good number of rows are acknowledged (bounded wait), with writes in flight.
  for (let waited = 0; acknowledged.length < 30 && waited < 15_000; waited += 50) {
    await new Promise((r) => setTimeout(r, 50));
  }
  await first.kill9();
  stop = true;
  await Promise.all(writers);
  expect(acknowledged.length).toBeGreaterThanOrEqual(30);

  const second = await startServer([], first.dataDir);
  try {
    const again = client(second.url);
    const signIn = await again.auth.signInWithPassword({ email, password: "correct horse" });
    expect(signIn.error).toBeNull();
    const { data, error } = await again.from("projects").select("name");
    expect(error).toBeNull();
    const stored = new Set(data!.map((row) => row.name as string));
    expect(acknowledged.filter((name) => !stored.has(name))).toEqual([]);
  } finally {
    await second.stop();
    removeDir(first.dataDir);
  }
}, 60_000);
