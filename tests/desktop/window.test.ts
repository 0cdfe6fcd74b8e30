// The real desktop app under Xvfb, driven through WebDriver: the page served from the private
// scheme, every command and dialog through window.__CROVIN__, render events, the navigation
// policy, and a screenshot. One app start for the whole file.
import { existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePng } from "./png";
import { DesktopApp, freePort, makeClip, waitFor } from "./webdriver";

let app: DesktopApp;
let work: string;
let clip: string;

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), "crovin-window-"));
  clip = join(work, "clip.mp4");
  makeClip(clip, "testsrc2=size=160x120:rate=10:duration=1", 1, ["-preset", "ultrafast"]);
  // Only the variables that are set reach window.__CROVIN__.settings.
  app = await DesktopApp.start({ env: { CROVIN_API_BASE_URL: "http://127.0.0.1:9/api" } });
});

afterAll(async () => {
  await app?.stop();
  if (app) rmSync(app.dataHome, { recursive: true, force: true });
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("desktop window", () => {
  it("serves the embedded page on crovin://localhost with exact types and 404s", async () => {
    expect(await app.url()).toBe("crovin://localhost/index.html");
    const page = await app.executeAsync<Record<string, unknown>>(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const head = async (path) => {
          const r = await fetch(path);
          return [r.status, r.headers.get("content-type")];
        };
        const attr = (selector, name) =>
          [...document.querySelectorAll(selector)].map((e) => e.getAttribute(name));
        const scripts = attr("script[src]", "src");
        const styles = attr("link[rel=stylesheet]", "href");
        done({
          origin: location.origin,
          secure: isSecureContext,
          index: await head("/index.html"),
          scripts: await Promise.all(scripts.map(head)),
          styles: await Promise.all(styles.map(head)),
          missing: await head("/no/such/file.js"),
          bridge: Object.keys(window.__CROVIN__).sort(),
          settings: window.__CROVIN__.settings,
        });
      })().catch((e) => done({ error: String(e) }));`);
    expect(page.origin).toBe("crovin://localhost");
    expect(page.secure).toBe(true);
    expect(page.index).toEqual([200, "text/html; charset=utf-8"]);
    expect((page.scripts as unknown[]).length).toBeGreaterThan(0);
    for (const script of page.scripts as unknown[]) {
      expect(script).toEqual([200, "text/javascript; charset=utf-8"]);
    }
    for (const style of page.styles as unknown[]) {
      expect(style).toEqual([200, "text/css; charset=utf-8"]);
    }
    expect((page.missing as unknown[])[0]).toBe(404);
    expect(page.bridge).toEqual(["invoke", "listen", "settings"]);
    expect(page.settings).toEqual({ apiBaseUrl: "http://127.0.0.1:9/api" });
  });

  it("round-trips commands with their results and error texts", async () => {
    const missingPath =
      "invalid args `path` for command `import_media`: " +
      "command import_media missing required key path";
    const cases: [string, unknown, { ok: boolean; value?: unknown; error?: unknown }][] = [
      ["import_media", {}, { ok: false, error: missingPath }],
      ["no_such_command", {}, { ok: false, error: "Command no_such_command not found" }],
      ["render_progress", {}, { ok: true, value: 0 }],
      ["render_progress", { extra: [1, 2] }, { ok: true, value: 0 }],
      ["cancel_render", { anything: "x" }, { ok: true, value: null }],
      [
        "fs:read_file",
        { path: "/etc/passwd" },
        { ok: false, error: "Command fs:read_file not allowed by ACL" },
      ],
      ["shell:open", {}, { ok: false, error: "Command shell:open not allowed by ACL" }],
      ["dialog:message", { message: "Hello from the test" }, { ok: true, value: null }],
    ];
    for (const [name, args, expected] of cases) {
      expect(await app.invoke(name, args), name).toEqual(expected);
    }
    for (const path of [42, null]) {
      const reply = await app.invoke("import_media", { path });
      expect(reply.ok).toBe(false);
      expect(String(reply.error)).toMatch(/^invalid args `path` for command `import_media`: /);
    }

    const probe = await app.invoke("import_media", { path: clip });
    expect(probe.ok).toBe(true);
    const report = JSON.parse(probe.value as string);
    expect(report.streams.map((s: { codec_type: string }) => s.codec_type).sort()).toEqual([
      "audio",
      "video",
    ]);
    const scenes = await app.invoke("analyze_media", { path: clip });
    expect(scenes.ok).toBe(true);
    expect(Array.isArray((scenes.value as { scenes: unknown }).scenes)).toBe(true);

    const audio = await app.invoke("extract_audio", { path: clip });
    expect(audio.ok).toBe(true);
    expect(existsSync(audio.value as string)).toBe(true);
    const bytes = await app.invoke("read_and_delete_temp_audio", { path: audio.value });
    expect(bytes.ok).toBe(true);
    expect(Buffer.from(bytes.value as string, "base64").length).toBeGreaterThan(100);
    expect(existsSync(audio.value as string)).toBe(false);
  });

  it("answers dialogs from the automation queue and routes alert without blocking", async () => {
    expect(
      await app.invoke("automation:set_dialog_answers", {
        open: ["/videos/a.mp4", ["/videos/b.mp4", "/videos/c.mp4"], null],
        save: ["/videos/out.mp4", null],
      }),
    ).toEqual({ ok: true, value: null });
    const filters = [{ name: "Video", extensions: ["mp4", "mov"] }];
    expect(await app.invoke("dialog:open", { filters })).toEqual({
      ok: true,
      value: "/videos/a.mp4",
    });
    expect(await app.invoke("dialog:open", { multiple: true, filters })).toEqual({
      ok: true,
      value: ["/videos/b.mp4", "/videos/c.mp4"],
    });
    expect(await app.invoke("dialog:open", {})).toEqual({ ok: true, value: null });
    expect(await app.invoke("dialog:save", { defaultPath: "out.mp4", filters })).toEqual({
      ok: true,
      value: "/videos/out.mp4",
    });
    expect(await app.invoke("dialog:save", {})).toEqual({ ok: true, value: null });
    const afterAlert = await app.execute("window.alert('to the message box'); return 'back';");
    expect(afterAlert).toBe("back");
  });

  it("delivers render events to every subscriber: rising progress, then render-done", async () => {
    type Seen = { a: [string, unknown][]; b: [string, unknown][]; dropped: string[] };
    const output = join(work, "render.mp4");
    await app.execute(`
      window.__seen = { a: [], b: [], dropped: [] };
      for (const name of ["render-progress", "render-done", "render-error"]) {
        window.__CROVIN__.listen(name, (e) => window.__seen.a.push([e.event, e.payload]));
        window.__CROVIN__.listen(name, (e) => window.__seen.b.push([e.event, e.payload]));
        const off = window.__CROVIN__.listen(name, (e) => window.__seen.dropped.push(e.event));
        off();
      }`);
    const started = await app.invoke("run_plan", {
      args: [
        "-y",
        "-hide_banner",
        "-nostats",
        "-progress",
        "pipe:1",
        "-stats_period",
        "0.1",
        "-re",
        "-f",
        "lavfi",
        "-i",
        "testsrc2=size=160x120:rate=25:duration=2",
        "-c:v",
        "libx264",
        "-preset",
        "ultrafast",
        output,
      ],
      totalMs: 2000,
    });
    expect(started).toEqual({ ok: true, value: null });
    const seen = await waitFor(async () => {
      const s = await app.execute<Seen>("return window.__seen;");
      const last = s.a[s.a.length - 1];
      return last && last[0] !== "render-progress" ? s : null;
    }, 60_000);
    expect(seen.a.at(-1)).toEqual(["render-done", null]);
    await new Promise((done) => setTimeout(done, 200));
    const final = await app.execute<Seen>("return window.__seen;");
    expect(final.b).toEqual(final.a);
    expect(final.dropped).toEqual([]);
    const percents = final.a.filter(([e]) => e === "render-progress").map(([, p]) => p as number);
    expect(new Set(percents).size).toBeGreaterThan(2);
    expect(percents).toEqual([...percents].sort((x, y) => x - y));
    expect(statSync(output).size).toBeGreaterThan(0);
    expect(await app.invoke("render_progress")).toEqual({ ok: true, value: 100 });
  });

  it("refuses navigation, frames and windows of another origin", async () => {
    const requests: string[] = [];
    const server: Server = createServer((req, res) => {
      requests.push(req.url ?? "");
      res.setHeader("content-type", "text/html");
      res.end("<script>window.webkit.messageHandlers.crovin.postMessage('{}')</script>");
    });
    const port = await freePort();
    await new Promise<void>((done) => server.listen(port, "127.0.0.1", done));
    try {
      const foreign = `http://127.0.0.1:${port}`;
      await app.execute(
        `
        window.__marker = "still here";
        const frame = document.createElement("iframe");
        frame.src = arguments[0] + "/frame";
        document.body.append(frame);
        window.__opened = window.open(arguments[0] + "/popup");
        setTimeout(() => { location.href = arguments[0] + "/top"; }, 50);`,
        foreign,
      );
      await new Promise((done) => setTimeout(done, 1500));
      expect(await app.url()).toBe("crovin://localhost/index.html");
      expect(await app.execute("return [window.__marker, window.__opened];")).toEqual([
        "still here",
        null,
      ]);
      expect(requests).toEqual([]);
      expect(await app.invoke("render_progress")).toMatchObject({ ok: true });
    } finally {
      server.close();
    }
  });

  // run_plan writes `assContent` to `assPath`: a frame that reached it could write any file.
  it("runs commands only for the top frame's own page, never for a frame of any kind", async () => {
    const target = (name: string) => join(work, `written-by-${name}.ass`);
    const call = (name: string) =>
      JSON.stringify({
        token: "forged",
        id: 1,
        name: "run_plan",
        args: { args: ["-version"], totalMs: 1, assPath: target(name), assContent: name },
      });
    // Both ways a frame could try: the native handler of its own window, and the top window.
    const attempt = (name: string) =>
      `try { window.webkit.messageHandlers.crovin.postMessage(${JSON.stringify(call(name))}); } catch (e) {}
       try { parent.postMessage({ crovinCall: ${JSON.stringify(call(name))} }, "*"); } catch (e) {}`;
    const frames = ["srcdoc", "sandboxed-srcdoc", "blob", "sandboxed-blob", "blank-script"];
    await app.execute(
      `const [frames, attempts] = arguments;
       const page = (code) => "<script>" + code + "<" + "/script>";
       for (const name of frames) {
         const frame = document.createElement("iframe");
         if (name.startsWith("sandboxed")) frame.sandbox = "allow-scripts";
         if (name.endsWith("srcdoc")) frame.srcdoc = page(attempts[name]);
         if (name.endsWith("blob")) {
           frame.src = URL.createObjectURL(new Blob([page(attempts[name])], { type: "text/html" }));
         }
         document.body.append(frame);
         if (name === "blank-script") {
           const script = frame.contentDocument.createElement("script");
           script.textContent = attempts[name];
           frame.contentDocument.body.append(script);
         }
       }
       const evaluated = document.createElement("iframe");
       document.body.append(evaluated);
       evaluated.contentWindow.eval(attempts["blank-eval"]);
       const scheme = document.createElement("iframe");
       scheme.src = "javascript:" + JSON.stringify(page(attempts["javascript"]));
       document.body.append(scheme);`,
      frames,
      Object.fromEntries(
        [...frames, "blank-eval", "javascript"].map((name) => [name, attempt(name)]),
      ),
    );
    // The same call from the page itself is run, so the frames' calls were not lost on the way.
    expect(
      await app.invoke("run_plan", {
        args: ["-version"],
        totalMs: 1,
        assPath: target("top"),
        assContent: "top",
      }),
    ).toEqual({ ok: true, value: null });
    await waitFor(async () => existsSync(target("top")) || null, 10_000);
    await new Promise((done) => setTimeout(done, 1000));
    for (const name of [...frames, "blank-eval", "javascript"]) {
      expect(existsSync(target(name)), name).toBe(false);
    }
    await app.execute(`document.querySelectorAll("iframe").forEach((f) => f.remove());`);
  });

  it("keeps the top page when it is sent to an empty or blob: document", async () => {
    await app.execute("window.__marker = 'still here';");
    for (const destination of [
      `"about:blank"`,
      `URL.createObjectURL(new Blob(["<p>elsewhere</p>"], { type: "text/html" }))`,
    ]) {
      await app.execute(`setTimeout(() => { location.href = ${destination}; }, 0);`);
      await new Promise((done) => setTimeout(done, 1000));
      expect(await app.url()).toBe("crovin://localhost/index.html");
      expect(await app.execute("return window.__marker;")).toBe("still here");
    }
    expect(await app.invoke("render_progress")).toMatchObject({ ok: true });
  });

  // A press that started the window manager's move at once took the pointer away from the
  // page, so the second press of a double click never arrived and the window never maximised.
  it("lets both presses of a double click on the header reach the page", async () => {
    await waitFor(() =>
      app.execute<boolean>(`return !!document.querySelector("[data-drag-region]");`),
    );
    await app.execute(`
      window.__presses = [];
      const header = document.querySelector('[data-testid="header"]');
      header.addEventListener("mousedown", (e) => window.__presses.push(e.detail), true);
      header.addEventListener("dblclick", () => window.__presses.push("dblclick"), true);`);
    await app.doubleClick('[data-testid="header"] [data-drag-region]');
    await new Promise((done) => setTimeout(done, 500));
    expect(await app.execute("return window.__presses;")).toEqual([1, 2, "dblclick"]);
  });

  // A final yeh drawn without its dots reads as alef maksura: "في" (in) would show as "فى".
  it("draws the dots of a final yeh in the Arabic face at every weight the page uses", async () => {
    type Box = { x: number; y: number; width: number; height: number };
    for (const weight of [400, 500, 600, 700]) {
      const boxes = await app.executeAsync<Box[]>(
        `const [weight, done] = arguments;
         document.querySelectorAll(".yeh-probe").forEach((e) => e.remove());
         const probes = [["في", 0], ["فى", 120]].map(([text, left]) => {
           const probe = document.createElement("span");
           probe.className = "yeh-probe";
           probe.textContent = text;
           probe.style.cssText = "position:fixed;top:0;left:" + left + "px;z-index:99;" +
             "width:100px;height:90px;background:#fff;color:#000;text-align:center;font:" +
             weight + " 48px var(--qz-font-arabic)";
           document.body.append(probe);
           return probe;
         });
         document.fonts.load(weight + " 48px CrovinArabic", "في").then(() =>
           requestAnimationFrame(() => requestAnimationFrame(() =>
             done(probes.map((p) => p.getBoundingClientRect().toJSON())))));`,
        weight,
      );
      const shot = decodePng(await app.screenshot(`arabic-yeh-${weight}.png`));
      const ink = (box: Box) => {
        let dark = 0;
        for (let y = 0; y < box.height; y++) {
          for (let x = 0; x < box.width; x++) {
            if (shot.rgb(Math.round(box.x) + x, Math.round(box.y) + y)[0] < 128) dark++;
          }
        }
        return dark;
      };
      const [yeh, maksura] = boxes.map(ink);
      // The two dots are what tells them apart: some 35 to 60 dark pixels at this size (the
      // face that lost them: 3 to 15).
      expect(yeh - maksura, `weight ${weight}`).toBeGreaterThan(25);
    }
    await app.execute(`document.querySelectorAll(".yeh-probe").forEach((e) => e.remove());`);
  });

  it("saves a screenshot of the window", async () => {
    const png = await app.screenshot("window.png");
    expect(png.subarray(1, 4).toString()).toBe("PNG");
    expect(png.length).toBeGreaterThan(1000);
  });
});
