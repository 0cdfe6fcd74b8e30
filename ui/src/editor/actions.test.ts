import { beforeAll, describe, expect, it, vi } from "vitest";
import { initCore } from "../core";
import {
  generate,
  importVideo,
  loadProjects,
  transcribe,
  type EditorHost,
  type EditorServices,
} from "./actions";
import { transcribeProgressed, type AiPlan } from "./state";
import { makeStore, sampleMedia } from "./testStore";

beforeAll(async () => {
  await initCore();
});

const probe = (durationSec: number) =>
  JSON.stringify({
    format: { duration: String(durationSec) },
    streams: [
      { codec_type: "video", codec_name: "h264", width: 1280, height: 720, avg_frame_rate: "30/1" },
      { codec_type: "audio", codec_name: "aac" },
    ],
  });

function fakeHost(overrides: Partial<EditorHost> = {}): EditorHost {
  return {
    openDialog: vi.fn(async () => "/videos/new.mp4"),
    importMedia: vi.fn(async () => probe(30.5)),
    extractAudio: vi.fn(async () => "/tmp/crovin-audio.mp3"),
    readAndDeleteTempAudio: vi.fn(async () => "AAAA"),
    sourceIdentity: vi.fn(async () => ({ size: 10, modifiedMs: 5, headHash: "ab" })),
    ...overrides,
  };
}

function fakeServices(overrides: Partial<EditorServices> = {}): EditorServices {
  return {
    transcribeAudio: vi.fn(async () => ({ words: [{ text: "hi", startMs: 0, endMs: 300 }] })),
    requestPlan: vi.fn(
      async () =>
        ({ steps: [], renderPreset: "shorts_9_16", modelUsed: "m1" }) as unknown as AiPlan,
    ),
    listProjects: vi.fn(async () => [{ id: "p1", name: "One" }]),
    ...overrides,
  };
}

describe("importVideo", () => {
  it("asks for one video and loads it with its whole length as range", async () => {
    const store = makeStore({ errorText: "previous failure" });
    const host = fakeHost();
    await importVideo(host, store.getState, store.apply);
    expect(host.openDialog).toHaveBeenCalledWith({
      multiple: false,
      filters: [{ name: "Video", extensions: ["mp4", "mov", "mkv", "webm", "m4v"] }],
    });
    expect(host.importMedia).toHaveBeenCalledWith("/videos/new.mp4");
    expect(store.getState()).toMatchObject({
      media: {
        path: "/videos/new.mp4",
        durationSec: 30.5,
        width: 1280,
        height: 720,
        videoCodec: "h264",
      },
      trimStartSec: 0,
      trimEndSec: 31,
      errorText: null,
    });
  });

  it.each([null, ["/a.mp4", "/b.mp4"], ""])(
    "a dialog answer of %j changes nothing",
    async (answer) => {
      const store = makeStore({ errorText: "shown failure", media: sampleMedia });
      const before = store.getState();
      const host = fakeHost({ openDialog: vi.fn(async () => answer) });
      await importVideo(host, store.getState, store.apply);
      expect(store.getState()).toBe(before);
      expect(host.importMedia).not.toHaveBeenCalled();
    },
  );

  it.each([
    [
      "the host's text",
      () => Promise.reject("ffprobe exited with code 1"),
      "ffprobe exited with code 1",
    ],
    ["the reader's error", async () => "not json", /^SyntaxError: |^Error: /],
  ])(
    "a failure shows %s and keeps the loaded video without its plan",
    async (_n, importMedia, text) => {
      const store = makeStore({
        media: sampleMedia,
        aiPlan: { steps: [] } as unknown as AiPlan,
        transcriptWords: [],
      });
      await importVideo(fakeHost({ importMedia }), store.getState, store.apply);
      const s = store.getState();
      expect(s.media).toBe(sampleMedia);
      expect(s.aiPlan).toBeNull();
      expect(s.transcriptWords).toBeNull();
      if (typeof text === "string") expect(s.errorText).toBe(text);
      else expect(s.errorText).toMatch(text);
    },
  );
});

describe("transcribe", () => {
  it("sends the audio with the path and chosen project", async () => {
    const store = makeStore({ media: sampleMedia, projectId: "p1" });
    const host = fakeHost();
    const services = fakeServices();
    const running = transcribe(host, services, store.getState, store.apply);
    expect(store.getState().transcriptBusy).toBe(true);
    await running;
    expect(host.extractAudio).toHaveBeenCalledWith(sampleMedia.path);
    expect(host.readAndDeleteTempAudio).toHaveBeenCalledWith("/tmp/crovin-audio.mp3");
    expect(services.transcribeAudio).toHaveBeenCalledWith(
      "AAAA",
      sampleMedia.path,
      "p1",
      expect.any(Function),
    );
    expect(store.getState()).toMatchObject({
      transcriptBusy: false,
      transcriptWords: [{ text: "hi", startMs: 0, endMs: 300 }],
    });
  });

  it.each([
    [
      "extract_audio",
      { extractAudio: () => Promise.reject("ffmpeg exited with code 1") },
      {},
      "ffmpeg exited with code 1",
    ],
    [
      "the service",
      {},
      { transcribeAudio: () => Promise.reject(new Error("not signed in")) },
      "Error: not signed in",
    ],
  ])("a failure of %s shows in the card", async (_n, hostOver, servicesOver, text) => {
    const store = makeStore({ media: sampleMedia });
    await transcribe(fakeHost(hostOver), fakeServices(servicesOver), store.getState, store.apply);
    expect(store.getState()).toMatchObject({
      transcriptBusy: false,
      transcriptError: text,
      transcriptWords: null,
    });
  });

  it("leaves out the project when none is chosen, and drops words for an earlier video", async () => {
    const store = makeStore({ media: sampleMedia });
    const services = fakeServices({
      transcribeAudio: vi.fn(async () => {
        store.apply((s) => ({ ...s, mediaGeneration: s.mediaGeneration + 1 }));
        return { words: [{ text: "old", startMs: 0, endMs: 1 }] };
      }),
    });
    await transcribe(fakeHost(), services, store.getState, store.apply);
    expect(services.transcribeAudio).toHaveBeenCalledWith(
      "AAAA",
      sampleMedia.path,
      undefined,
      expect.any(Function),
    );
    expect(store.getState()).toMatchObject({ transcriptBusy: false, transcriptWords: null });
  });

  it("shows the service's progress while busy, and none for an earlier video", async () => {
    const store = makeStore({ media: sampleMedia });
    const seen: (number | null)[] = [];
    const services = fakeServices({
      transcribeAudio: vi.fn(async (_b, _m, _p, onProgress) => {
        onProgress?.({ stage: "reading", progress: 0 });
        seen.push(store.getState().transcriptProgress);
        onProgress?.({ stage: "recognising", progress: 42 });
        seen.push(store.getState().transcriptProgress);
        store.apply((s) => ({ ...s, mediaGeneration: s.mediaGeneration + 1 }));
        onProgress?.({ stage: "recognising", progress: 90 });
        seen.push(store.getState().transcriptProgress);
        return { words: [] };
      }),
    });
    await transcribe(fakeHost(), services, store.getState, store.apply);
    expect(seen).toEqual([0, 42, 42]);
    // A late report after the answer changes nothing.
    store.apply(transcribeProgressed(99));
    expect(store.getState().transcriptBusy).toBe(false);
    expect(store.getState().transcriptProgress).toBe(42);
  });
});

describe("generate", () => {
  it("sends the trimmed command and adopts the plan's platform", async () => {
    const store = makeStore({
      media: { ...sampleMedia, durationSec: 20.046 },
      command: "  zoom in  ",
      selectedTemplateId: "story_vlog",
    });
    const services = fakeServices();
    await generate(services, "ar", store.getState, store.apply);
    expect(services.requestPlan).toHaveBeenCalledWith(
      "zoom in",
      sampleMedia.path,
      20.046,
      undefined,
      "ar",
    );
    expect(store.getState()).toMatchObject({
      generating: false,
      renderPreset: "shorts_9_16",
      aiPlan: { modelUsed: "m1" },
      selectedTemplateId: "story_vlog",
    });
  });

  it("shows a failure as its kind and message", async () => {
    const store = makeStore({ media: sampleMedia, command: "x", projectId: "p2" });
    const services = fakeServices({
      requestPlan: () => Promise.reject(new Error("plan request failed (500)")),
    });
    await generate(services, "en", store.getState, store.apply);
    expect(store.getState()).toMatchObject({
      generating: false,
      planError: "Error: plan request failed (500)",
    });
  });

  it("does nothing with a blank command", async () => {
    const store = makeStore({ media: sampleMedia, command: "   " });
    const services = fakeServices();
    await generate(services, "en", store.getState, store.apply);
    expect(services.requestPlan).not.toHaveBeenCalled();
    expect(store.getState().generating).toBe(false);
  });
});

describe("loadProjects", () => {
  const session = { user: { id: "u1", email: "a@example.com" } };

  it.each([
    ["rows", async () => [{ id: "p1", name: "One" }], [{ id: "p1", name: "One" }]],
    ["a failure", () => Promise.reject(new Error("down")), []],
  ])("with %s", async (_n, listProjects, expected) => {
    const store = makeStore({ session, projects: [{ id: "old", name: "Old" }], projectId: "old" });
    await loadProjects(fakeServices({ listProjects }), "u1", store.getState, store.apply);
    expect(store.getState()).toMatchObject({ projects: expected, projectId: "old" });
  });

  it("empties the list when signed out", async () => {
    const store = makeStore({ session: null, projects: [{ id: "p1", name: "One" }] });
    const services = fakeServices();
    await loadProjects(services, null, store.getState, store.apply);
    expect(store.getState().projects).toEqual([]);
    expect(services.listProjects).not.toHaveBeenCalled();
  });
});
