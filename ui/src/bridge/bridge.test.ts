import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, failureText, invoke, listen, openDialog, setBridge } from "./index";

afterEach(() => setBridge(null));

describe("bridge façade", () => {
  it("passes names and argument records through and returns the host's result", async () => {
    const fake = createFakeBridge({
      import_media: ({ path }) => `{"format":{"filename":${JSON.stringify(path)}}}`,
      cancel_render: () => null,
    });
    setBridge(fake);
    expect(await invoke("import_media", { path: "C:\\v\\a.mp4" })).toBe(
      '{"format":{"filename":"C:\\\\v\\\\a.mp4"}}',
    );
    expect(await invoke("cancel_render")).toBeNull();
    expect(fake.calls).toEqual([
      { name: "import_media", args: { path: "C:\\v\\a.mp4" } },
      { name: "cancel_render", args: {} },
    ]);
  });

  it("rejects with the host's plain text, shown as it came", async () => {
    setBridge(
      createFakeBridge({
        extract_audio: () => {
          throw "audio extraction failed (ffmpeg exited with code 1)";
        },
      }),
    );
    const failure = await invoke("extract_audio", { path: "/a.mp4" }).catch((e: unknown) => e);
    expect(failureText(failure)).toBe("audio extraction failed (ffmpeg exited with code 1)");
    expect(failureText(new Error("not signed in"))).toBe("Error: not signed in");
  });

  it("refuses unknown commands and shell operations with the host's wording", async () => {
    setBridge(createFakeBridge());
    await expect(invoke("render_progress")).rejects.toBe("Command render_progress not found");
    await expect(openDialog({ multiple: false })).rejects.toBe(
      "Command dialog:open not allowed by ACL",
    );
  });

  it("delivers event payloads until the subscription ends", () => {
    const fake = createFakeBridge();
    setBridge(fake);
    const progress = vi.fn();
    const stop = listen("render-progress", progress);
    fake.emit("render-progress", 42);
    stop();
    fake.emit("render-progress", 43);
    expect(progress.mock.calls).toEqual([[42]]);
  });

  it("uses the host's global when no bridge is installed", async () => {
    const host = createFakeBridge({ render_progress: () => 7 });
    vi.stubGlobal("window", { __CROVIN__: host });
    try {
      expect(await invoke("render_progress")).toBe(7);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
