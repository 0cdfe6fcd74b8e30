// The page's localStorage lives in the per-user data folder and survives closing and reopening
// the app. Needs two app starts, so it has a file of its own.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { DesktopApp } from "./webdriver";

const dataHome = mkdtempSync(join(tmpdir(), "crovin-storage-"));
let app: DesktopApp | undefined;

afterAll(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

it("keeps localStorage across a restart in $XDG_DATA_HOME/com.crovin.desktop", async () => {
  const stamp = `kept-${Date.now()}`;
  app = await DesktopApp.start({ dataHome });
  await app.execute("localStorage.setItem('crovin-storage-check', arguments[0]);", stamp);
  // WebKit writes storage shortly after the call; closing at once can lose it.
  await new Promise((done) => setTimeout(done, 1000));
  await app.stop();
  app = undefined;
  expect(readdirSync(dataHome)).toContain("com.crovin.desktop");

  app = await DesktopApp.start({ dataHome });
  expect(await app.execute("return localStorage.getItem('crovin-storage-check');")).toBe(stamp);
});
