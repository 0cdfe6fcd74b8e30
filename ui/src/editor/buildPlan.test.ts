import { beforeAll, describe, expect, it } from "vitest";
import { initCore } from "../core";
import type { PlanStep } from "../core/types";
import { buildPlan, type PlanInputs } from "./buildPlan";
import { initialEditorState, type AiPlan } from "./state";
import { sampleMedia } from "./testStore";

beforeAll(async () => {
  await initCore();
});

const asset = sampleMedia.path;
const range = (startMs: number, endMs: number) => ({ mediaAssetId: asset, startMs, endMs });
const cut = (startMs: number, endMs: number): PlanStep => ({
  type: "cut",
  range: range(startMs, endMs),
});

function inputs(overrides: Partial<PlanInputs> = {}): PlanInputs {
  return {
    ...initialEditorState,
    media: sampleMedia,
    trimStartSec: 0,
    trimEndSec: 20,
    ...overrides,
  };
}

describe("buildPlan", () => {
  it("the worked example: transcript cuts replace the range, transitions fall on boundaries", () => {
    const plan = buildPlan(
      inputs({
        lut: "warm",
        transitionKind: "crossfade",
        transitionMs: 500,
        transcriptCuts: [cut(3000, 4000), cut(6000, 6500)],
      }),
    );
    expect(plan.steps).toEqual([
      cut(3000, 4000),
      cut(6000, 6500),
      { type: "grade", range: range(0, 20000), lut: "warm" },
      { type: "transition", atMs: 3000, kind: "crossfade", durationMs: 500 },
      { type: "transition", atMs: 5000, kind: "crossfade", durationMs: 500 },
    ]);
  });

  it.each<[string, Partial<PlanInputs>, PlanStep[]]>([
    [
      "trim 2.0–10.0 with zoom, grade and caption",
      { trimStartSec: 2, trimEndSec: 10, zoomOn: true, captionText: "  Hello " },
      [
        { type: "keep", range: range(2000, 10000) },
        { type: "zoom", range: range(2000, 10000), intensity: 1.3 },
        { type: "grade", range: range(2000, 10000), lut: "cinematic" },
        { type: "caption", range: range(2000, 6000), style: "glass_liquid", text: "Hello" },
      ],
    ],
    [
      "a caption on a range shorter than 4 s",
      { trimStartSec: 1, trimEndSec: 2.5, gradeOn: false, captionText: "Hi" },
      [
        { type: "keep", range: range(1000, 2500) },
        { type: "caption", range: range(1000, 2500), style: "glass_liquid", text: "Hi" },
      ],
    ],
    [
      "a blank caption and slider values with binary noise",
      { trimStartSec: 3.7, trimEndSec: 12.3, gradeOn: false, captionText: "   " },
      [{ type: "keep", range: range(3700, 12300) }],
    ],
    [
      "a single output segment gets no transition",
      { gradeOn: false, transitionKind: "wipe" },
      [{ type: "keep", range: range(0, 20000) }],
    ],
  ])("%s", (_name, overrides, steps) => {
    expect(buildPlan(inputs(overrides)).steps).toEqual(steps);
  });

  it("an AI plan's steps are used as they are, but a transition choice still adds transitions", () => {
    const aiSteps: PlanStep[] = [
      { type: "keep", range: range(8000, 12000) },
      { type: "keep", range: range(0, 5000) },
      { type: "caption", range: range(0, 1000), style: "kinetic", text: "Yo" },
    ];
    const aiPlan = {
      steps: aiSteps,
      renderPreset: "shorts_9_16",
      modelUsed: "m",
    } as unknown as AiPlan;
    const plan = buildPlan(
      inputs({
        aiPlan,
        zoomOn: true,
        captionText: "ignored",
        transitionKind: "slide",
        transitionMs: 300,
      }),
    );
    expect(plan.steps).toEqual([
      ...aiSteps,
      { type: "transition", atMs: 5000, kind: "slide", durationMs: 300 },
    ]);
    expect(plan.renderPreset).toBe("youtube_16_9");
    // The held AI plan itself is left as it came.
    expect(aiPlan.steps).toHaveLength(3);
  });

  it("transcript cuts also replace the keeps and cuts of an AI plan", () => {
    const aiPlan = {
      steps: [
        { type: "keep", range: range(0, 5000) },
        cut(1, 2),
        { type: "zoom", range: range(0, 9), intensity: 2 },
      ],
      renderPreset: "youtube_16_9",
    } as unknown as AiPlan;
    const plan = buildPlan(inputs({ aiPlan, transcriptCuts: [cut(100, 200)] }));
    expect(plan.steps).toEqual([cut(100, 200), { type: "zoom", range: range(0, 9), intensity: 2 }]);
  });

  it("fills the plan record", () => {
    let n = 0;
    const plain = buildPlan(inputs({ renderPreset: "tiktok_9_16" }), () => `id-${++n}`);
    expect(plain).toMatchObject({
      id: "id-1",
      versionId: "id-2",
      projectId: "desktop",
      parentVersionId: null,
      renderPreset: "tiktok_9_16",
      createdAt: "1970-01-01T00:00:00.000Z",
    });
    expect(buildPlan(inputs({ projectId: "p-7" })).projectId).toBe("p-7");
    const random = buildPlan(inputs());
    expect(random.id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(random.versionId).not.toBe(random.id);
  });
});
