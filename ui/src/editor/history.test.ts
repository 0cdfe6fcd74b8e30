import { describe, expect, it } from "vitest";
import { canRedo, canUndo, HISTORY_LIMIT, recorded, redo, snapshotOf, undo } from "./history";
import {
  applyTranscriptCuts,
  type Change,
  chooseTemplate,
  clearAiPlan,
  type EditorState,
  generateSucceeded,
  initialEditorState,
  setField,
  setTrimEnd,
  setTrimStart,
  toggleWord,
  importStarted,
} from "./state";
import { sampleMedia } from "./testStore";

const plan = {
  id: "p",
  projectId: "desktop",
  versionId: "v",
  parentVersionId: null,
  steps: [],
  renderPreset: "tiktok_9_16" as const,
  createdAt: "1970-01-01T00:00:00.000Z",
};

const start: EditorState = {
  ...initialEditorState,
  media: sampleMedia,
  trimEndSec: 20,
  transcriptWords: [
    { text: "a", startMs: 0, endMs: 500 },
    { text: "b", startMs: 500, endMs: 1000 },
  ],
  deletedWords: new Set([0]),
};

const merge = () => [
  { type: "cut" as const, range: { mediaAssetId: "x", startMs: 0, endMs: 500 } },
];

// Every editing action of the editor, as the main component records it.
const actions: [string, Change][] = [
  ["strike a word", toggleWord(1)],
  ["restore a word", toggleWord(0)],
  ["apply cuts", applyTranscriptCuts(merge)],
  ["trim start", setTrimStart(4)],
  ["trim end", setTrimEnd(12)],
  ["zoom", setField("zoomOn", true)],
  ["grade toggle", setField("gradeOn", false)],
  ["look", setField("lut", "warm")],
  ["caption", setField("captionText", "Hello")],
  ["transition", setField("transitionKind", "slide")],
  ["transition length", setField("transitionMs", 900)],
  ["template", chooseTemplate("clean_short", "shorts_9_16", "Make it clean")],
  ["accept an AI plan", generateSucceeded(plan)],
  ["clear the AI plan", (s) => clearAiPlan({ ...s, aiPlan: plan })],
  ["platform", setField("renderPreset", "tiktok_9_16")],
  ["quality", setField("quality", "4k")],
  ["command text", setField("command", "more zoom")],
];

describe("undo and redo", () => {
  it.each(actions)("%s is undone and redone", (_name, action) => {
    const before = { ...start, aiPlan: _name === "clear the AI plan" ? plan : null };
    const after = recorded(action)(before);
    expect(snapshotOf(after)).not.toEqual(snapshotOf(before));
    const undone = undo(after);
    expect(snapshotOf(undone)).toEqual(snapshotOf(before));
    expect(snapshotOf(redo(undone))).toEqual(snapshotOf(after));
  });

  it("walks back and forth over a run of actions; a new action drops the redo steps", () => {
    let s = start;
    const seen = [snapshotOf(s)];
    for (const [, action] of actions) {
      s = recorded(action)(s);
      // An action that finds nothing to change (the plan already chose the platform) adds no step.
      if (s.history.past.length === seen.length) seen.push(snapshotOf(s));
    }
    expect(seen.length).toBeGreaterThan(actions.length - 2);
    for (let i = seen.length - 2; i >= 0; i--) {
      s = undo(s);
      expect(snapshotOf(s)).toEqual(seen[i]);
    }
    expect(canUndo(s)).toBe(false);
    expect(undo(s)).toBe(s);
    s = redo(redo(s));
    expect(snapshotOf(s)).toEqual(seen[2]);
    s = recorded(setField("lut", "cool"))(s);
    expect(canRedo(s)).toBe(false);
    expect(s.history.past).toHaveLength(3);
  });

  it("takes the keystrokes of one box as one step, and a different action as the next", () => {
    let s = start;
    for (const text of ["H", "He", "Hel"])
      s = recorded(setField("captionText", text), "caption")(s);
    s = recorded(setField("zoomOn", true))(s);
    s = recorded(setField("captionText", "Hello"), "caption")(s);
    expect(s.history.past).toHaveLength(3);
    s = undo(undo(s));
    expect([s.captionText, s.zoomOn]).toEqual(["Hel", false]);
    expect(undo(s).captionText).toBe("");
  });

  it("records nothing for an action that changes nothing, or for non-editing fields", () => {
    const same = recorded(setField("lut", "cinematic"))(start);
    expect(same.history.past).toHaveLength(0);
    const busy = recorded(setField("transcriptBusy", true))(start);
    expect(busy.history.past).toHaveLength(0);
  });

  it("leaves the transcript, the video and the render alone when undoing", () => {
    let s = recorded(toggleWord(1))(start);
    s = { ...s, renderStatus: "rendering", progress: 40, transcriptError: "x" };
    s = undo(s);
    expect([s.renderStatus, s.progress, s.transcriptError]).toEqual(["rendering", 40, "x"]);
    expect(s.transcriptWords).toBe(start.transcriptWords);
    expect(s.media).toBe(start.media);
  });

  it("keeps at most the newest steps and forgets them all at a new import", () => {
    let s = start;
    for (let i = 0; i < HISTORY_LIMIT + 5; i++) s = recorded(setField("transitionMs", 150 + i))(s);
    expect(s.history.past).toHaveLength(HISTORY_LIMIT);
    expect(importStarted(s).history.past).toHaveLength(0);
  });
});
