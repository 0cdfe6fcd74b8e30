import { beforeAll, describe, expect, it } from "vitest";
import { initCore, mergeTranscriptCuts } from "../core";
import type { PlanStep, TranscriptWord } from "../core/types";
import { keptFrame, lookFilter, clockText } from "./previewLook";
import { initialEditorState, type AiPlan } from "./state";
import { sampleMedia } from "./testStore";
import {
  buildTimeline,
  nextPreviewStep,
  stepFrames,
  type TimelineInputs,
  timeAtFraction,
  uncovered,
  visibleWindow,
  wordAt,
} from "./timelineModel";

beforeAll(async () => {
  await initCore();
});

const asset = sampleMedia.path;
const range = (startMs: number, endMs: number) => ({ mediaAssetId: asset, startMs, endMs });
const step = (type: "keep" | "cut", startMs: number, endMs: number): PlanStep => ({
  type,
  range: range(startMs, endMs),
});
const words: TranscriptWord[] = [
  { text: "a", startMs: 0, endMs: 400 },
  { text: "b", startMs: 450, endMs: 900 },
  { text: "c", startMs: 1000, endMs: 1300 },
  { text: "d", startMs: 1500, endMs: 1800 },
];

function inputs(overrides: Partial<TimelineInputs> = {}): TimelineInputs {
  return {
    ...initialEditorState,
    media: sampleMedia,
    trimStartSec: 0,
    trimEndSec: 20,
    ...overrides,
  };
}
const spans = (list: { startMs: number; endMs: number }[]) => list.map((s) => [s.startMs, s.endMs]);

describe("the timeline of the edit", () => {
  it("shows what the export keeps and cuts, from the same assembled plan", () => {
    const cases: [string, Partial<TimelineInputs>, number[][], number[][]][] = [
      ["the whole trim range", {}, [[0, 20000]], []],
      [
        "a trim range",
        { trimStartSec: 2.5, trimEndSec: 10 },
        [[2500, 10000]],
        [
          [0, 2500],
          [10000, 20000],
        ],
      ],
      [
        "applied word cuts in place of the range",
        { trimStartSec: 2, transcriptCuts: [step("cut", 3000, 4000), step("cut", 6000, 6500)] },
        [
          [0, 3000],
          [4000, 6000],
          [6500, 20000],
        ],
        [
          [3000, 4000],
          [6000, 6500],
        ],
      ],
      [
        "an AI plan's keeps, played in their order, overlap and all",
        {
          aiPlan: {
            ...({} as AiPlan),
            steps: [step("keep", 8000, 12000), step("keep", 0, 5000), step("keep", 4000, 6000)],
            renderPreset: "youtube_16_9",
          },
        },
        [
          [0, 5000],
          [4000, 6000],
          [8000, 12000],
        ],
        [
          [6000, 8000],
          [12000, 20000],
        ],
      ],
    ];
    for (const [name, overrides, plays, cuts] of cases) {
      const timeline = buildTimeline(inputs(overrides), mergeTranscriptCuts);
      expect(spans(timeline.plays), name).toEqual(plays);
      expect(spans(timeline.cuts), name).toEqual(cuts);
    }
  });

  it("marks struck words as pending until they are applied", () => {
    const struck = inputs({ transcriptWords: words, deletedWords: new Set([1, 2]) });
    const before = buildTimeline(struck, mergeTranscriptCuts);
    expect(spans(before.pending)).toEqual([[450, 1300]]);
    expect(spans(before.cuts)).toEqual([]);

    const applied = { ...struck, transcriptCuts: mergeTranscriptCuts(words, [1, 2], asset) };
    const after = buildTimeline(applied, mergeTranscriptCuts);
    expect(after.pending).toEqual([]);
    expect(spans(after.cuts)).toEqual([[450, 1300]]);

    // Struck further after an apply: the new layout is pending, the applied one still holds.
    const more = buildTimeline(
      { ...applied, deletedWords: new Set([1, 2, 3]) },
      mergeTranscriptCuts,
    );
    expect(spans(more.pending)).toEqual([[450, 1800]]);
    expect(spans(more.cuts)).toEqual([[450, 1300]]);
  });

  it("shows which cuts hold when word cuts replace an AI plan's", () => {
    const aiPlan = {
      ...({} as AiPlan),
      steps: [step("keep", 0, 5000), step("keep", 8000, 20000)],
      renderPreset: "youtube_16_9" as const,
    };
    const timeline = buildTimeline(
      inputs({ aiPlan, transcriptCuts: [step("cut", 1000, 2000)] }),
      mergeTranscriptCuts,
    );
    expect(spans(timeline.cuts)).toEqual([[1000, 2000]]);
    expect(spans(timeline.replacedAiCuts)).toEqual([[5000, 8000]]);
    expect(buildTimeline(inputs({ aiPlan }), mergeTranscriptCuts).replacedAiCuts).toEqual([]);
  });

  it("marks zoom, look, caption and transitions, transitions at the source end of a cut", () => {
    const timeline = buildTimeline(
      inputs({
        trimStartSec: 1,
        trimEndSec: 9,
        zoomOn: true,
        gradeOn: true,
        captionText: "Hi",
        transitionKind: "wipe",
        transcriptCuts: [step("cut", 3000, 4000)],
      }),
      mergeTranscriptCuts,
    );
    expect(timeline.marks.map((m) => [m.kind, m.startMs, m.endMs])).toEqual([
      ["zoom", 1000, 9000],
      ["grade", 1000, 9000],
      ["caption", 1000, 5000],
      ["transition", 3000, 3000],
    ]);
    expect(spans([timeline.trim])).toEqual([[1000, 9000]]);
  });
});

describe("preview order", () => {
  const plays = [
    { startMs: 0, endMs: 2000, outStartMs: 0 },
    { startMs: 3000, endMs: 6000, outStartMs: 2000 },
    { startMs: 1000, endMs: 1500, outStartMs: 5000 },
  ];
  it.each([
    ["inside the current stretch: keep playing", 1, 4000, { index: 1, seekMs: null }],
    ["at the current stretch's end: on to the next", 0, 2000, { index: 1, seekMs: 3000 }],
    ["the next may lie earlier in the source", 1, 6000, { index: 2, seekMs: 1000 }],
    ["after the last stretch: the edit is over", 2, 1500, { index: -1, seekMs: null }],
    ["moved by hand into a stretch: that one", -1, 4500, { index: 1, seekMs: null }],
    ["moved by hand into a cut: the next stretch", -1, 2500, { index: 1, seekMs: 3000 }],
    ["past everything: over", -1, 7000, { index: -1, seekMs: null }],
  ])("%s", (_name, index, at, expected) => {
    expect(nextPreviewStep(plays, index, at)).toEqual(expected);
  });
});

describe("playhead helpers", () => {
  it("find the word under the playhead", () => {
    expect([0, 399, 400, 450, 1299, 1400, 1800, -1].map((t) => wordAt(words, t))).toEqual([
      0, 0, -1, 1, 2, -1, -1, -1,
    ]);
    expect(wordAt([], 10)).toBe(-1);
  });

  it("step whole frames and land inside the frame", () => {
    expect(stepFrames(1.0, 1, 25, 6)).toBeCloseTo(1.06, 5);
    expect(stepFrames(1.0, -1, 25, 6)).toBeCloseTo(0.98, 5);
    expect(stepFrames(0.01, -1, 25, 6)).toBe(0);
    expect(stepFrames(5.99, 3, 25, 6)).toBe(6);
    expect(stepFrames(1.0, 1, 0, 6)).toBeCloseTo((31 + 0.5) / 30, 5); // unknown rate: 30
  });

  it("zoom the window around the playhead, inside the source", () => {
    expect(visibleWindow(20000, 1, 5000)).toEqual({ startMs: 0, endMs: 20000 });
    expect(visibleWindow(20000, 4, 10000)).toEqual({ startMs: 7500, endMs: 12500 });
    expect(visibleWindow(20000, 4, 500)).toEqual({ startMs: 0, endMs: 5000 });
    expect(visibleWindow(20000, 4, 19900)).toEqual({ startMs: 15000, endMs: 20000 });
    expect(timeAtFraction({ startMs: 7500, endMs: 12500 }, 0.5)).toBe(10000);
    expect(timeAtFraction({ startMs: 0, endMs: 100 }, 1.7)).toBe(100);
  });

  it("find the parts nothing covers", () => {
    expect(
      uncovered(
        [
          { startMs: 5, endMs: 8 },
          { startMs: 0, endMs: 6 },
        ],
        10,
      ),
    ).toEqual([{ startMs: 8, endMs: 10 }]);
  });
});

describe("the picture of the edit", () => {
  it("keeps the centre part the export keeps", () => {
    const hd = { width: 1920, height: 1080 };
    expect(keptFrame(hd, { width: 1920, height: 1080 })).toEqual({
      x: 0,
      y: 0,
      width: 1,
      height: 1,
    });
    const portrait = keptFrame(hd, { width: 1080, height: 1920 });
    expect(portrait.width).toBeCloseTo(0.3164, 4);
    expect(portrait.x).toBeCloseTo((1 - 0.3164) / 2, 4);
    expect(portrait.height).toBe(1);
    const tall = keptFrame({ width: 1080, height: 1920 }, hd);
    expect(tall.height).toBeCloseTo(0.3164, 4);
    const zoomed = keptFrame(hd, hd, 2);
    expect(zoomed).toEqual({ x: 0.25, y: 0.25, width: 0.5, height: 0.5 });
    expect(keptFrame({ width: 0, height: 0 }, hd)).toEqual({ x: 0, y: 0, width: 1, height: 1 });
  });

  it("approximates each look, an unknown one as the default", () => {
    expect(lookFilter("noir")).toContain("grayscale(1)");
    expect(lookFilter("no-such-look")).toBe(lookFilter("cinematic"));
    expect(lookFilter(null)).toBe("none");
  });

  it("writes media times with Western digits", () => {
    expect([0, 5.25, 65.95, 3725.4].map(clockText)).toEqual([
      "0:00.0",
      "0:05.2",
      "1:05.9",
      "1:02:05.4",
    ]);
  });
});
