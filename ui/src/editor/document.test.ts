import { describe, expect, it } from "vitest";
import {
  documentLoaded,
  documentOf,
  type Migration,
  readEditDocument,
  relocated,
  SCHEMA_VERSION,
  writeEditDocument,
} from "./document";
import { initialEditorState, type EditorState } from "./state";
import { sampleMedia } from "./testStore";

const path = sampleMedia.path;
const range = (startMs: number, endMs: number) => ({ mediaAssetId: path, startMs, endMs });
const { path: _, ...info } = sampleMedia;

/** A document with every section filled in. */
const full = {
  schemaVersion: 1,
  source: {
    path,
    size: 5_000_000,
    modifiedMs: 1_700_000_000_123,
    headHash: "9f86d081884c7d65",
    media: info,
  },
  transcript: {
    words: [
      { text: "hello", startMs: 0, endMs: 400 },
      { text: "um", startMs: 400, endMs: 700, confidence: 0.4 },
      { text: "world", startMs: 700, endMs: 1200 },
    ],
    struck: [1],
    cuts: [{ type: "cut", range: range(400, 700) }],
  },
  templateId: "story_vlog",
  command: "punchy zooms",
  aiPlan: {
    id: "p",
    projectId: "desktop",
    versionId: "v",
    parentVersionId: null,
    steps: [{ type: "zoom", range: range(0, 1000), intensity: 1.4 }],
    renderPreset: "shorts_9_16",
    createdAt: "1970-01-01T00:00:00.000Z",
    modelUsed: "offline",
  },
  manual: {
    trimStartSec: 1.5,
    trimEndSec: 18,
    zoomOn: true,
    gradeOn: false,
    lut: "noir",
    captionText: "مرحبا",
    transitionKind: "wipe",
    transitionMs: 750,
  },
  output: { renderPreset: "shorts_9_16", quality: "4k" },
  exports: [
    {
      outputPath: "D:\\out\\a.mp4",
      at: "2026-12-16T09:00:00.000Z",
      renderPreset: "youtube_16_9",
      quality: "1080p",
    },
  ],
};

function read(raw: unknown, migrations?: Migration[]) {
  const result = readEditDocument(raw, migrations);
  if ("error" in result) throw new Error(result.error);
  return result.document;
}

describe("the edit document", () => {
  it.each([
    ["a full document", full],
    [
      "no transcript, plan or source",
      { ...full, source: null, transcript: null, aiPlan: null, templateId: null },
    ],
    ["an empty transcript", { ...full, transcript: { words: [], struck: [], cuts: [] } }],
    [
      "unknown keys at the top and inside sections",
      {
        ...full,
        colourNotes: { mood: "warm" },
        manual: { ...full.manual, speedRamp: 1.5 },
        source: { ...full.source, volume: "E:" },
      },
    ],
  ])("round-trips %s unchanged", (_name, raw) => {
    const written = writeEditDocument(read(raw));
    expect(written).toEqual(raw);
    // And through the editor's state and back, as a reopened project is saved again.
    const state = documentLoaded(read(raw))(initialEditorState);
    if (raw.source) expect(writeEditDocument(documentOf(state)!)).toEqual(raw);
  });

  it("opens a sparse document with defaults for what it lacks", () => {
    const doc = read({ schemaVersion: 1, source: full.source });
    expect(doc.manual).toEqual({
      trimStartSec: 0,
      trimEndSec: 0,
      zoomOn: false,
      gradeOn: true,
      lut: "cinematic",
      captionText: "",
      transitionKind: "none",
      transitionMs: 500,
    });
    expect(doc.output).toEqual({ renderPreset: "youtube_16_9", quality: "1080p" });
    expect([doc.transcript, doc.aiPlan, doc.command, doc.exports]).toEqual([null, null, "", []]);
  });

  it("brings an older version forward through each migration in turn", () => {
    // Stand-in history: version 1 named the caption `caption`, version 2 wrapped the trim.
    const steps: Migration[] = [
      ({ caption, ...rest }) => ({ ...rest, schemaVersion: 2, manual: { captionText: caption } }),
      (raw) => raw,
    ];
    const doc = read({ schemaVersion: 1, caption: "Hi", source: full.source }, steps);
    expect(doc.manual.captionText).toBe("Hi");
    expect(doc.schemaVersion).toBe(3);
    expect("caption" in doc.extra).toBe(false);
    // A version-3 document skips both steps.
    expect(read({ schemaVersion: 3, caption: "x" }, steps).extra.caption).toBe("x");
  });

  it("opens a newer version's known parts and keeps its number and keys", () => {
    const newer = { ...full, schemaVersion: SCHEMA_VERSION + 1, layers: [{ kind: "text" }] };
    expect(writeEditDocument(read(newer))).toEqual(newer);
  });

  it.each([
    ["text", "not an edit document: expected a JSON object"],
    [[full], "not an edit document: expected a JSON object"],
    [
      { ...full, schemaVersion: undefined },
      "not an edit document: schemaVersion is missing or invalid",
    ],
    [{ ...full, schemaVersion: "1" }, "not an edit document: schemaVersion is missing or invalid"],
    [{ ...full, schemaVersion: 0 }, "not an edit document: schemaVersion is missing or invalid"],
  ])("refuses %j", (raw, error) => {
    expect(readEditDocument(raw)).toEqual({ error });
  });

  it("drops struck-word indices outside the transcript and bad field types", () => {
    const doc = read({
      ...full,
      transcript: { ...full.transcript, struck: [1, 7, -1, 1.5, "2"] },
      manual: { ...full.manual, zoomOn: "yes", transitionKind: "spin", transitionMs: null },
    });
    expect(doc.transcript!.struck).toEqual([1]);
    expect([doc.manual.zoomOn, doc.manual.transitionKind, doc.manual.transitionMs]).toEqual([
      false,
      "none",
      500,
    ]);
  });

  it("puts the whole edit on screen when loaded", () => {
    const before: EditorState = { ...initialEditorState, errorText: "old", transcriptBusy: true };
    const s = documentLoaded(read(full))(before);
    expect(s.media).toEqual(sampleMedia);
    expect([...s.deletedWords]).toEqual([1]);
    expect(s.transcriptCuts).toEqual(full.transcript.cuts);
    expect([s.command, s.selectedTemplateId, s.aiPlan?.modelUsed]).toEqual([
      "punchy zooms",
      "story_vlog",
      "offline",
    ]);
    expect([s.trimStartSec, s.lut, s.transitionKind, s.renderPreset, s.quality]).toEqual([
      1.5,
      "noir",
      "wipe",
      "shorts_9_16",
      "4k",
    ]);
    expect([s.errorText, s.transcriptBusy, s.mediaGeneration]).toEqual([null, false, 1]);
  });

  it("points every range at a located source", () => {
    const moved = relocated(read(full), "/new/talk.mp4", {
      size: 5_000_000,
      modifiedMs: 1,
      headHash: "9f86d081884c7d65",
    });
    expect(moved.source!.path).toBe("/new/talk.mp4");
    expect(moved.source!.modifiedMs).toBe(1);
    expect(moved.transcript!.cuts[0]).toMatchObject({ range: { mediaAssetId: "/new/talk.mp4" } });
    expect(moved.aiPlan!.steps[0]).toMatchObject({ range: { mediaAssetId: "/new/talk.mp4" } });
  });
});
