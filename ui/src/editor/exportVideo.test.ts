import { beforeAll, describe, expect, it, vi } from "vitest";
import { initCore } from "../core";
import { exportVideo, subtitlePathFor, totalMsFor, type ExportHost } from "./exportVideo";
import type { PlanStep } from "../core/types";
import type { AiPlan } from "./state";
import { makeStore, sampleMedia } from "./testStore";

beforeAll(async () => {
  await initCore();
});

describe("subtitlePathFor", () => {
  it.each([
    ["D:\\out\\clip.mp4", "D:\\out\\clip.ass"],
    ["D:\\out\\Clip.MP4", "D:\\out\\Clip.MP4.ass"],
    ["D:\\out\\clip", "D:\\out\\clip.ass"],
    ["/home/u/a.mp4.mp4", "/home/u/a.mp4.ass"],
    ["/home/u/a.mp4x", "/home/u/a.mp4x.ass"],
  ])("%s → %s", (output, expected) => {
    expect(subtitlePathFor(output)).toBe(expected);
  });
});

describe("totalMsFor", () => {
  it.each([
    [3.7, 12.3, 8600],
    [0, 0, 1],
    [2, 10, 8000],
    [0, 20, 20000],
    [0, 0.0005, 1],
  ])("%s–%s s → %s ms", (start, end, expected) => {
    const total = totalMsFor(start, end);
    expect(total).toBe(expected);
    expect(Number.isInteger(total)).toBe(true);
  });
});

function fakeHost(
  savePath: string | null,
  renderRequest: ExportHost["renderRequest"] = async () => null,
) {
  return { saveDialog: vi.fn(async () => savePath), renderRequest: vi.fn(renderRequest) };
}

describe("exportVideo", () => {
  it("the worked example: no caption, so no subtitle file goes to the host", async () => {
    const cuts: PlanStep[] = [3000, 6000].map((startMs, i) => ({
      type: "cut",
      range: { mediaAssetId: sampleMedia.path, startMs, endMs: [4000, 6500][i] },
    }));
    const store = makeStore({
      media: sampleMedia,
      trimEndSec: 20,
      lut: "warm",
      transitionKind: "crossfade",
      transcriptCuts: cuts,
    });
    const host = fakeHost("D:\\out\\clip.mp4");
    await exportVideo(host, store.getState, store.apply);
    expect(host.saveDialog).toHaveBeenCalledWith({
      defaultPath: "crovin-export.mp4",
      filters: [{ name: "Video", extensions: ["mp4"] }],
    });
    const { request } = host.renderRequest.mock.calls[0][0];
    expect(request).toMatchObject({
      inputPath: sampleMedia.path,
      outputPath: "D:\\out\\clip.mp4",
      render: { burnCaptions: false },
      sourceDurationSec: sampleMedia.durationSec,
      sourceDimensions: { width: sampleMedia.width, height: sampleMedia.height },
      assPath: "D:\\out\\clip.ass",
    });
    expect(
      request.plan.steps.map((step) => [
        step.type,
        step.type === "transition" ? step.atMs : step.range.startMs,
      ]),
    ).toEqual([
      ["cut", 3000],
      ["cut", 6000],
      ["grade", 0],
      ["transition", 3000],
      ["transition", 5000],
    ]);
    expect(store.getState()).toMatchObject({
      renderStatus: "rendering",
      progress: 0,
      lastOutputPath: "D:\\out\\clip.mp4",
      errorText: null,
    });
  });

  it("a caption burns in and the subtitle document goes beside the output", async () => {
    const store = makeStore({
      media: sampleMedia,
      trimStartSec: 2,
      trimEndSec: 10,
      captionText: "Hello",
      renderStatus: "error",
      errorText: "old failure",
    });
    const host = fakeHost("D:\\out\\Clip.MP4");
    await exportVideo(host, store.getState, store.apply);
    const { request } = host.renderRequest.mock.calls[0][0];
    expect(request.render.burnCaptions).toBe(true);
    expect(request.assPath).toBe("D:\\out\\Clip.MP4.ass");
    expect(request.plan.steps.find((step) => step.type === "caption")).toMatchObject({
      text: "Hello",
      range: { startMs: 2000, endMs: 6000 },
    });
    expect(store.getState()).toMatchObject({ renderStatus: "rendering", errorText: null });
  });

  it.each([
    ["done", "/out/a.mp4", null],
    ["error", "/out/a.mp4", "render failed (ffmpeg exited 1)"],
  ] as const)(
    "a cancelled save dialog leaves a %s display as it was",
    async (status, last, error) => {
      const store = makeStore({
        media: sampleMedia,
        renderStatus: status,
        lastOutputPath: last,
        errorText: error,
      });
      const before = store.getState();
      const host = fakeHost(null);
      await exportVideo(host, store.getState, store.apply);
      expect(store.getState()).toBe(before);
      expect(host.renderRequest).not.toHaveBeenCalled();
    },
  );

  it("without media nothing is asked", async () => {
    const store = makeStore();
    const host = fakeHost("/out/a.mp4");
    await exportVideo(host, store.getState, store.apply);
    expect(host.saveDialog).not.toHaveBeenCalled();
  });

  it("a failed render_request shows the host's text as it came", async () => {
    const store = makeStore({ media: sampleMedia, trimEndSec: 20 });
    const host = fakeHost("/out/a.mp4", () => Promise.reject("a render is already running"));
    await exportVideo(host, store.getState, store.apply);
    expect(store.getState()).toMatchObject({
      renderStatus: "error",
      errorText: "a render is already running",
      lastOutputPath: "/out/a.mp4",
    });
  });

  it("a plan the core cannot compile ends in the error state without starting a job", async () => {
    const aiPlan = { steps: null, renderPreset: "youtube_16_9" } as unknown as AiPlan;
    const store = makeStore({ media: sampleMedia, trimEndSec: 20, aiPlan, renderStatus: "done" });
    const host = fakeHost("/out/a.mp4");
    await exportVideo(host, store.getState, store.apply);
    expect(host.renderRequest).not.toHaveBeenCalled();
    expect(store.getState().renderStatus).toBe("error");
    expect(store.getState().errorText).toMatch(/^TypeError: /);
  });

  it("render events that arrive before render_request returns are kept", async () => {
    const store = makeStore({ media: sampleMedia, trimEndSec: 20 });
    const host = fakeHost("/out/a.mp4", async () => {
      store.apply((s) => ({ ...s, renderStatus: "done", progress: 100 }));
      return null;
    });
    await exportVideo(host, store.getState, store.apply);
    expect(store.getState()).toMatchObject({ renderStatus: "done", progress: 100 });
  });
});
