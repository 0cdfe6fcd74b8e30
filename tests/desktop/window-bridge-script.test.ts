// The injected bridge script on its own, run in a bare script context with a fake native side:
// the rules the desktop tests cannot force on purpose (a stale reply from an earlier document,
// a throwing subscriber, frames and foreign origins).
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";

const template = readFileSync(resolve("src/window/bridge.js"), "utf8");

type Posted = { token: string; id: number; name: string; args: unknown };

function load(options: { origin?: string; top?: boolean; settings?: object } = {}) {
  const posted: Posted[] = [];
  const timers: (() => void)[] = [];
  // Calls go out as messages the window posts to itself, to its own origin only.
  const window: Record<string, unknown> = {
    postMessage: (data: { crovinCall: string }, targetOrigin: string) => {
      if (targetOrigin === "crovin://localhost") posted.push(JSON.parse(data.crovinCall));
    },
    crypto: { getRandomValues: (a: Uint8Array) => a.map(() => Math.floor(Math.random() * 256)) },
  };
  window.top = options.top === false ? {} : window;
  const script = template
    .replace("__CROVIN_ORIGIN__", JSON.stringify("crovin://localhost"))
    .replace("__CROVIN_SETTINGS__", JSON.stringify(options.settings ?? {}));
  runInNewContext(script, {
    window,
    location: { origin: options.origin ?? "crovin://localhost" },
    setTimeout: (fn: () => void) => timers.push(fn),
    Promise,
    Map,
    Uint8Array,
    JSON,
    Object,
    Array,
    Math,
    String,
    Error,
  });
  type Bridge = {
    invoke(name: string, args?: unknown): Promise<unknown>;
    listen(event: string, cb: (e: { event: string; payload: unknown }) => void): () => void;
    settings: object;
  };
  type Native = {
    reply(token: string, id: number, ok: boolean, value: unknown): void;
    emit(event: string, payload: unknown): void;
  };
  return {
    bridge: window.__CROVIN__ as Bridge | undefined,
    native: window.__crovinNative as Native | undefined,
    posted,
    timers,
  };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("bridge script", () => {
  it("arms only in the top frame of its own origin", () => {
    expect(load().bridge).toBeDefined();
    expect(load({ top: false }).bridge).toBeUndefined();
    expect(load({ origin: "http://127.0.0.1:8000" }).bridge).toBeUndefined();
    expect(load({ settings: { apiBaseUrl: "http://x" } }).bridge?.settings).toEqual({
      apiBaseUrl: "http://x",
    });
  });

  it("posts each call once and settles it only with its own document's token", async () => {
    const { bridge, native, posted } = load();
    const outcomes: unknown[] = [];
    bridge!.invoke("import_media", { path: "/a" }).then(
      (v) => outcomes.push(["ok", v]),
      (e) => outcomes.push(["err", e]),
    );
    bridge!.invoke("no_such").catch((e) => outcomes.push(["err", e]));
    expect(posted.map((p) => [p.id, p.name, p.args])).toEqual([
      [1, "import_media", { path: "/a" }],
      [2, "no_such", {}],
    ]);
    const token = posted[0].token;
    expect(token).toMatch(/^[0-9a-f]{32}$/);

    native!.reply("token-of-an-earlier-page", 1, true, "stale");
    await settle();
    expect(outcomes).toEqual([]);

    native!.reply(token, 2, false, "Command no_such not found");
    native!.reply(token, 1, true, "{}");
    native!.reply(token, 1, true, "second reply is ignored");
    await settle();
    expect(outcomes).toEqual([
      ["err", "Command no_such not found"],
      ["ok", "{}"],
    ]);
  });

  it("delivers every emission to every subscriber in order, even past a throwing one", () => {
    const { bridge, native, timers } = load();
    const seen: string[] = [];
    bridge!.listen("render-progress", (e) => seen.push(`a${e.payload}`));
    bridge!.listen("render-progress", () => {
      throw new Error("subscriber bug");
    });
    const off = bridge!.listen("render-progress", (e) => seen.push(`c${e.payload}`));
    bridge!.listen("render-done", (e) => seen.push(`${e.event}:${e.payload}`));
    native!.emit("render-progress", 10);
    off();
    native!.emit("render-progress", 20);
    native!.emit("render-done", null);
    expect(seen).toEqual(["a10", "c10", "a20", "render-done:null"]);
    expect(timers).toHaveLength(2);
    expect(() => timers[0]()).toThrow("subscriber bug");
  });
});
