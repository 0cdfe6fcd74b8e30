import { describe, expect, it } from "vitest";
import {
  applyTranscriptCuts,
  canGenerate,
  chooseTemplate,
  clearAiPlan,
  exportStarted,
  generateSucceeded,
  importStarted,
  importSucceeded,
  initialEditorState,
  renderDone,
  renderFailed,
  renderProgress,
  sessionChanged,
  setTrimEnd,
  setTrimStart,
  toggleWord,
  transcribeSucceeded,
  type AiPlan,
  type EditorState,
} from "./state";
import { sampleMedia } from "./testStore";

const base: EditorState = { ...initialEditorState, media: sampleMedia, trimEndSec: 20 };

describe("import", () => {
  it.each([
    [30.5, 31],
    [12.4, 12],
    [20, 20],
    [0.2, 0],
  ])("a %s s video starts with the range 0 – %s", (durationSec, end) => {
    const s = importSucceeded({ ...sampleMedia, durationSec })({ ...base, trimStartSec: 4 });
    expect([s.trimStartSec, s.trimEndSec]).toEqual([0, end]);
  });

  it("clears the plan and transcript but keeps every other choice", () => {
    const before: EditorState = {
      ...base,
      errorText: "old",
      aiPlan: { steps: [] } as unknown as AiPlan,
      transcriptWords: [{ text: "a", startMs: 0, endMs: 1 }],
      deletedWords: new Set([0]),
      transcriptCuts: [{ type: "cut", range: { mediaAssetId: "x", startMs: 0, endMs: 1 } }],
      transcriptError: "bad",
      command: "make it fast",
      selectedTemplateId: "story_vlog",
      renderPreset: "shorts_9_16",
      quality: "4k",
      captionText: "Hi",
      projectId: "p1",
      renderStatus: "done",
      lastOutputPath: "/out.mp4",
    };
    const s = importStarted(before);
    expect(s).toMatchObject({
      errorText: null,
      aiPlan: null,
      transcriptWords: null,
      transcriptCuts: [],
      transcriptError: null,
      command: "make it fast",
      selectedTemplateId: "story_vlog",
      renderPreset: "shorts_9_16",
      quality: "4k",
      captionText: "Hi",
      projectId: "p1",
      renderStatus: "done",
      lastOutputPath: "/out.mp4",
      media: sampleMedia,
    });
    expect(s.deletedWords.size).toBe(0);
  });
});

describe("transcript", () => {
  const words = [0, 1, 2, 3, 4].map((i) => ({
    text: `w${i}`,
    startMs: i * 100,
    endMs: i * 100 + 90,
  }));

  it("striking toggles a word and touches nothing else", () => {
    let s = transcribeSucceeded(words)(base);
    s = toggleWord(1)(toggleWord(3)(s));
    expect([...s.deletedWords].sort()).toEqual([1, 3]);
    s = toggleWord(1)(s);
    expect([...s.deletedWords]).toEqual([3]);
    expect(s.transcriptCuts).toEqual([]);
  });

  it("apply replaces earlier cuts; un-striking leaves the last applied cuts", () => {
    const merge = (_w: unknown, deleted: number[], id: string) =>
      deleted.map((i) => ({
        type: "cut" as const,
        range: { mediaAssetId: id, startMs: i, endMs: i + 1 },
      }));
    let s = toggleWord(0)(transcribeSucceeded(words)(base));
    s = applyTranscriptCuts(merge)(s);
    expect(s.transcriptCuts).toHaveLength(1);
    s = applyTranscriptCuts(merge)(toggleWord(4)(toggleWord(2)(s)));
    expect(
      s.transcriptCuts.map((c) => (c as { range: { startMs: number } }).range.startMs),
    ).toEqual([0, 2, 4]);
    expect(s.transcriptCuts[0]).toMatchObject({ range: { mediaAssetId: sampleMedia.path } });
    s = toggleWord(0)(toggleWord(2)(toggleWord(4)(s)));
    expect(s.deletedWords.size).toBe(0);
    expect(s.transcriptCuts).toHaveLength(3);
  });

  it.each([
    ["an empty list", [], []],
    ["no words key", undefined, null],
  ])("an answer with %s", (_name, answer, expected) => {
    expect(transcribeSucceeded(answer)({ ...base, transcriptBusy: true })).toMatchObject({
      transcriptWords: expected,
      transcriptBusy: false,
    });
  });
});

describe("templates and AI plan", () => {
  it("choosing fills command and platform; choosing again only unmarks it", () => {
    const plan = { steps: [], renderPreset: "custom" } as unknown as AiPlan;
    let s = chooseTemplate(
      "clean_short",
      "shorts_9_16",
      "Make it clean",
    )({
      ...base,
      aiPlan: plan,
      planError: "Error: x",
    });
    expect(s).toMatchObject({
      selectedTemplateId: "clean_short",
      command: "Make it clean",
      renderPreset: "shorts_9_16",
      aiPlan: null,
      planError: null,
    });
    s = chooseTemplate("story_vlog", "youtube_16_9", "Story")(s);
    expect(s).toMatchObject({ renderPreset: "youtube_16_9", command: "Story" });
    s = chooseTemplate("story_vlog", "youtube_16_9", "Story again")({ ...s, aiPlan: plan });
    expect(s).toMatchObject({
      selectedTemplateId: null,
      command: "Story",
      renderPreset: "youtube_16_9",
      aiPlan: plan,
    });
  });

  it("a plan's platform becomes the selected platform; clearing keeps the manual controls", () => {
    const plan = { steps: [], renderPreset: "custom", modelUsed: "m" } as unknown as AiPlan;
    const s = generateSucceeded(plan)({ ...base, generating: true, zoomOn: true, lut: "noir" });
    expect(s).toMatchObject({ aiPlan: plan, renderPreset: "custom", generating: false });
    expect(clearAiPlan(s)).toMatchObject({ aiPlan: null, zoomOn: true, lut: "noir" });
  });

  it.each([
    ["", false],
    ["   ", false],
    [" cut it ", true],
  ])("command %j can generate: %s", (command, expected) => {
    expect(canGenerate({ ...base, command })).toBe(expected);
    expect(canGenerate({ ...base, command, generating: true })).toBe(false);
    expect(canGenerate({ ...base, command, media: null })).toBe(false);
  });
});

describe("trim sliders", () => {
  it.each([
    ["start below end", setTrimStart(3), [3, 10]],
    ["start past end", setTrimStart(12), [10, 10]],
    ["end above start", setTrimEnd(15), [2, 15]],
    ["end before start", setTrimEnd(1), [2, 2]],
  ])("%s", (_name, change, expected) => {
    const s = change({ ...base, trimStartSec: 2, trimEndSec: 10 });
    expect([s.trimStartSec, s.trimEndSec]).toEqual(expected);
  });
});

describe("render state", () => {
  it("follows export, progress, done, error and a fresh export", () => {
    let s = exportStarted("/a.mp4")({ ...base, errorText: "old" });
    expect(s).toMatchObject({
      renderStatus: "rendering",
      progress: 0,
      lastOutputPath: "/a.mp4",
      errorText: null,
    });
    s = renderProgress(42)(s);
    expect(s).toMatchObject({ renderStatus: "rendering", progress: 42 });
    s = renderDone(s);
    expect(s).toMatchObject({ renderStatus: "done", progress: 100 });
    s = exportStarted("/b.mp4")(s);
    expect(s).toMatchObject({ renderStatus: "rendering", progress: 0, lastOutputPath: "/b.mp4" });
    s = renderFailed("render failed (ffmpeg exited 1)")(renderProgress(30)(s));
    expect(s).toMatchObject({
      renderStatus: "error",
      progress: 30,
      errorText: "render failed (ffmpeg exited 1)",
    });
    s = exportStarted("/c.mp4")(s);
    expect(s).toMatchObject({ renderStatus: "rendering", progress: 0, errorText: null });
  });
});

describe("session", () => {
  const ada = { user: { id: "u1", email: "ada@example.com" } };
  const bob = { user: { id: "u2", email: "bob@example.com" } };

  it("keeps the chosen project only while the same user stays signed in", () => {
    const cases = [
      { name: "renewal of the same user", next: ada, projectId: "p1" },
      { name: "sign-out", next: null, projectId: null },
      { name: "another user", next: bob, projectId: null },
    ];
    for (const c of cases) {
      const after = sessionChanged(c.next)({ ...base, session: ada, projectId: "p1" });
      expect(after.session, c.name).toBe(c.next);
      expect(after.projectId, c.name).toBe(c.projectId);
    }
  });
});
