import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";

import {
  buildSegments,
  compileRender,
  compileRenderJson,
  encoderSettingsFor,
  initCore,
  invokeCoreRaw,
  mergeTranscriptCuts,
  parseProbeResult,
  styleTemplates,
  validatePlan,
} from "./index";
import type { EditPlan, PlanStep, RenderRequest } from "./types";

const repo = resolve(fileURLToPath(new URL(".", import.meta.url)), "../../..");
const golden = (name: string) => readFileSync(resolve(repo, "core/tests/golden", name), "utf8");
const nativeCall = resolve(repo, process.env.CROVIN_BIN_DIR ?? "build/bin", "crovin-core-call");

const asset = "D:\\media\\talk.mp4";
const range = (startMs: number, endMs: number) => ({ mediaAssetId: asset, startMs, endMs });

function planOf(steps: PlanStep[]): EditPlan {
  return {
    id: "p",
    projectId: "desktop",
    versionId: "v",
    parentVersionId: null,
    steps,
    renderPreset: "youtube_16_9",
    createdAt: "1970-01-01T00:00:00.000Z",
  };
}

function requestOf(
  steps: PlanStep[],
  render: Partial<RenderRequest["render"]> = {},
): RenderRequest {
  return {
    inputPath: asset,
    outputPath: "D:\\media\\out.mp4",
    plan: planOf(steps),
    render: { preset: "youtube_16_9", quality: "1080p", burnCaptions: true, ...render },
    sourceDurationSec: 20,
    sourceDimensions: { width: 1920, height: 1080 },
    assPath: "D:\\media\\out.ass",
  };
}

// A long plan with every kind of step, fractional times and text that needs escaping.
function longPlan(count: number): PlanStep[] {
  const steps: PlanStep[] = [];
  for (let i = 0; i < count; i++) {
    const start = i * 1000 + (i % 7) * 0.25;
    switch (i % 6) {
      case 0:
      case 1:
        steps.push({ type: "keep", range: range(start, start + 700.5) });
        break;
      case 2:
        steps.push({
          type: "zoom",
          range: range(start - 2000, start),
          intensity: 1 + (i % 13) / 7,
        });
        break;
      case 3:
        steps.push({
          type: "grade",
          range: range(start - 3000, start),
          lut: ["warm", "noir", "x"][i % 3],
        });
        break;
      case 4:
        steps.push({
          type: "caption",
          range: range(start - 4000, start - 3500),
          style: "glass_liquid",
          text: `line {${i}}\r\nnext \\ «قص» ${i}`,
        });
        break;
      default:
        steps.push({ type: "transition", atMs: (i / 6) * 1401, kind: "slide", durationMs: 120 });
    }
  }
  return steps;
}

beforeAll(async () => {
  await initCore();
});

describe("the WebAssembly core", () => {
  it("compiles the running example to the same bytes as the native core", () => {
    const compiled = compileRenderJson(golden("running_example.request.json"));
    expect(compiled).toBe(golden("running_example.compiled.json"));
    const request = JSON.parse(golden("running_example.request.json")) as RenderRequest;
    expect(compileRender(request)).toEqual(JSON.parse(compiled));
    expect(compileRender(request).args.slice(7, 11)).toEqual(["-map", "[ov]", "-map", "[xf0a]"]);
  });

  it.skipIf(!existsSync(nativeCall))("gives byte-identical envelopes to the native program", () => {
    const calls: [string, string][] = [
      ["compileRender", golden("running_example.request.json")],
      ["compileRender", JSON.stringify(requestOf(longPlan(1000)))],
      ["compileRender", JSON.stringify(requestOf(longPlan(60), { quality: "4k_hdr", fps: 29.97 }))],
      ["compileRender", JSON.stringify(requestOf(longPlan(30), { preset: "custom", proxy: true }))],
      ["compileRender", JSON.stringify(requestOf([], { quality: "720p" as "1080p" }))],
      ["compileRender", '{"inputPath": 3}'],
      ["compileRender", "{not json"],
      [
        "buildSegments",
        JSON.stringify({ plan: planOf(longPlan(200)), sourceDurationSec: 12.3456 }),
      ],
      ["parseProbeResult", JSON.stringify({ report: golden("running_example.request.json") })],
      ["validatePlan", JSON.stringify({ plan: { ...planOf(longPlan(40)), parentVersionId: 7 } })],
      ["styleTemplates", "{}"],
    ];
    for (const [operation, args] of calls) {
      const native = execFileSync(nativeCall, [operation], { input: args, encoding: "utf8" });
      expect(invokeCoreRaw(operation, args)).toBe(native);
    }
  });

  it("throws the core's message for a malformed request and keeps working", () => {
    expect(() => compileRender({} as RenderRequest)).toThrow(
      "render request: inputPath must be text",
    );
    expect(() => compileRender(requestOf([], { quality: "720p" as "1080p" }))).toThrow(
      'unknown render quality "720p" (expected 1080p, 4k or 4k_hdr)',
    );
    expect(() => compileRenderJson("{")).toThrow(/parse error/);
    const deep = "[".repeat(100000) + "]".repeat(100000);
    expect(() => compileRenderJson(`{"plan":{"steps":[],"x":${deep}}}`)).toThrow(
      "JSON nested more than 256 levels deep",
    );
    expect(() => parseProbeResult("not json")).toThrow(/parse error/);
    expect(() => encoderSettingsFor("8k")).toThrow('unknown render quality "8k"');
    expect(compileRender(requestOf([{ type: "keep", range: range(0, 1000) }])).args[6]).toContain(
      "concat=n=1:v=1:a=1[cv][ca]",
    );
  });

  it("runs the operations the editor uses", () => {
    expect(
      parseProbeResult(
        JSON.stringify({
          streams: [
            { codec_type: "audio" },
            {
              codec_type: "video",
              codec_name: "h264",
              width: 1920,
              height: 1080,
              avg_frame_rate: "30000/1001",
            },
          ],
          format: { duration: "20.000000" },
        }),
      ),
    ).toEqual({
      durationSec: 20,
      width: 1920,
      height: 1080,
      fps: 29.97,
      hasAudio: true,
      videoCodec: "h264",
    });

    const words = [
      [0, 400],
      [450, 900],
      [1000, 1300],
      [1500, 1800],
      [1850, 2300],
      [2400, 2600],
    ].map(([startMs, endMs], i) => ({ text: `w${i}`, startMs, endMs }));
    const cuts = mergeTranscriptCuts(words, new Set([1, 2, 4]), asset);
    expect(cuts).toEqual([
      { type: "cut", range: range(450, 1300) },
      { type: "cut", range: range(1850, 2300) },
    ]);
    expect(
      buildSegments(
        planOf([
          { type: "cut", range: range(3000, 4000) },
          { type: "cut", range: range(6000, 6500) },
        ]),
        20,
      ),
    ).toEqual([
      { inStartMs: 0, inEndMs: 3000, outStartMs: 0 },
      { inStartMs: 4000, inEndMs: 6000, outStartMs: 3000 },
      { inStartMs: 6500, inEndMs: 20000, outStartMs: 5000 },
    ]);
    expect(buildSegments(planOf([]))).toEqual([{ inStartMs: 0, outStartMs: 0 }]);

    expect(validatePlan(planOf(longPlan(12)))).toEqual({ conforms: true, problems: [] });
    expect(validatePlan({ ...planOf([]), modelUsed: "m" }).conforms).toBe(true);
    const { parentVersionId: _dropped, ...withoutParent } = planOf([]);
    expect(validatePlan(withoutParent)).toEqual({
      conforms: false,
      problems: ["parentVersionId is required"],
    });

    expect(styleTemplates().map((t) => [t.id, t.renderPreset])).toEqual([
      ["story_vlog", "youtube_16_9"],
      ["cinematic_trailer", "youtube_16_9"],
      ["clean_short", "shorts_9_16"],
      ["podcast_longform", "youtube_16_9"],
    ]);
    expect(styleTemplates()[0].rules.energyCurve).toHaveLength(8);
  });
});
