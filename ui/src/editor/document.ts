// The edit document: everything a user would be sorry to lose, as one JSON record that a project
// row or the local autosave file holds. It carries a schema version; documents written by older
// editors are brought forward step by step, and keys this editor does not know (written by a
// newer one) are kept and written back unchanged.
import type { MediaInfo, PlanStep, TranscriptWord } from "../core/types";
import { emptyHistory, type EditHistory } from "./history";
import {
  type AiPlan,
  type Change,
  type EditorState,
  type ExportRecord,
  type SourceIdentity,
  initialEditorState,
} from "./state";

export const SCHEMA_VERSION = 1;

type JsonObject = Record<string, unknown>;

export interface DocumentSource extends SourceIdentity {
  path: string;
  media: MediaInfo;
}

export interface EditDocument {
  schemaVersion: number;
  source: DocumentSource | null;
  transcript: { words: TranscriptWord[]; struck: number[]; cuts: PlanStep[] } | null;
  templateId: string | null;
  command: string;
  aiPlan: AiPlan | null;
  manual: Pick<EditorState, (typeof MANUAL_KEYS)[number]>;
  output: Pick<EditorState, "renderPreset" | "quality">;
  exports: ExportRecord[];
  /** What the document held that this editor does not read, written back as it came. */
  extra: JsonObject;
}

/** One step from schema version N to N + 1, on the raw JSON. */
export type Migration = (raw: JsonObject) => JsonObject;

/**
 * `MIGRATIONS[n]` turns a version n + 1 document into version n + 2. Empty while there is only
 * the first version; a change of layout appends its step here and raises SCHEMA_VERSION.
 */
export const MIGRATIONS: readonly Migration[] = [];

// The sections this editor reads; everything else at the top level, and unknown keys inside
// these objects, travel in `extra`.
const SECTIONS = [
  "schemaVersion",
  "source",
  "transcript",
  "templateId",
  "command",
  "aiPlan",
  "manual",
  "output",
  "exports",
] as const;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * `defaults` with each key replaced by the raw value of the same JSON type. A malformed field
 * falls back to its default rather than failing the document.
 */
function typed<T extends object>(defaults: T, raw: unknown): T {
  const out: JsonObject = { ...(defaults as JsonObject) };
  if (isObject(raw)) {
    for (const key of Object.keys(defaults)) {
      const value = raw[key];
      if (typeof value === typeof out[key] && (typeof value !== "number" || Number.isFinite(value)))
        out[key] = value;
    }
  }
  return out as T;
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export const MANUAL_KEYS = [
  "trimStartSec",
  "trimEndSec",
  "zoomOn",
  "gradeOn",
  "lut",
  "captionText",
  "transitionKind",
  "transitionMs",
] as const;

const pick = <T extends object, K extends keyof T>(from: T, keys: readonly K[]) =>
  Object.fromEntries(keys.map((key) => [key, from[key]])) as Pick<T, K>;

const noMedia: MediaInfo = {
  durationSec: 0,
  width: 0,
  height: 0,
  fps: 0,
  hasAudio: false,
  videoCodec: "",
};

function readSource(raw: unknown): DocumentSource | null {
  if (!isObject(raw) || typeof raw.path !== "string" || !isObject(raw.media)) return null;
  return {
    ...typed({ path: "", size: -1, modifiedMs: -1, headHash: "" }, raw),
    media: typed(noMedia, raw.media),
  };
}

function readTranscript(raw: unknown): EditDocument["transcript"] {
  if (!isObject(raw) || !Array.isArray(raw.words)) return null;
  const count = raw.words.length;
  const struck = list<number>(raw.struck).filter((i) => Number.isInteger(i) && i >= 0 && i < count);
  return { words: raw.words as TranscriptWord[], struck, cuts: list<PlanStep>(raw.cuts) };
}

/** The raw document's schema version, or an error text when it has none that can be read. */
function versionOf(raw: JsonObject): number | string {
  const version = raw.schemaVersion;
  if (typeof version !== "number" || !Number.isInteger(version) || version < 1) {
    return "not an edit document: schemaVersion is missing or invalid";
  }
  return version;
}

/**
 * Reads a stored document. Older versions are migrated; a newer one opens with what this editor
 * understands and keeps the rest. Malformed fields fall back to their defaults rather than
 * failing: a document is never refused for one bad value.
 */
export function readEditDocument(
  input: unknown,
  migrations: readonly Migration[] = MIGRATIONS,
): { document: EditDocument } | { error: string } {
  if (!isObject(input)) return { error: "not an edit document: expected a JSON object" };
  const version = versionOf(input);
  if (typeof version === "string") return { error: version };
  let raw = input;
  const current = migrations.length + 1;
  for (let v = version; v < current; v++) raw = migrations[v - 1](raw);

  const extra: JsonObject = {};
  for (const [key, value] of Object.entries(raw)) {
    if (!(SECTIONS as readonly string[]).includes(key)) extra[key] = value;
  }
  // Unknown keys inside the known objects are kept beside them.
  for (const section of ["source", "transcript", "manual", "output"] as const) {
    if (isObject(raw[section])) extra[`${section}.`] = raw[section];
  }
  return {
    document: {
      schemaVersion: Math.max(version, current),
      source: readSource(raw.source),
      transcript: readTranscript(raw.transcript),
      templateId: typeof raw.templateId === "string" ? raw.templateId : null,
      command: typeof raw.command === "string" ? raw.command : "",
      aiPlan: isObject(raw.aiPlan) ? (raw.aiPlan as unknown as AiPlan) : null,
      manual: {
        ...typed(pick(initialEditorState, MANUAL_KEYS), raw.manual),
        // An unknown kind renders as none rather than as a kind the core does not have.
        ...(isObject(raw.manual) &&
        !["none", "crossfade", "wipe", "slide"].includes(raw.manual.transitionKind as string)
          ? { transitionKind: "none" as const }
          : {}),
      },
      output: typed(pick(initialEditorState, ["renderPreset", "quality"] as const), raw.output),
      exports: list<ExportRecord>(raw.exports),
      extra,
    },
  };
}

/** The JSON form of a document, with its unknown keys back in their places. */
export function writeEditDocument(doc: EditDocument): JsonObject {
  const kept = (section: string) => {
    const value = doc.extra[`${section}.`];
    return isObject(value) ? value : {};
  };
  const out: JsonObject = {};
  for (const [key, value] of Object.entries(doc.extra)) {
    if (!key.endsWith(".")) out[key] = value;
  }
  return {
    ...out,
    // A newer editor's number stays: its layout is what the kept keys follow.
    schemaVersion: Math.max(SCHEMA_VERSION, doc.schemaVersion),
    source: doc.source ? { ...kept("source"), ...doc.source } : null,
    transcript: doc.transcript ? { ...kept("transcript"), ...doc.transcript } : null,
    templateId: doc.templateId,
    command: doc.command,
    aiPlan: doc.aiPlan,
    manual: { ...kept("manual"), ...doc.manual },
    output: { ...kept("output"), ...doc.output },
    exports: doc.exports,
  };
}

/** The document of the edit on screen; null while no video is loaded. */
export function documentOf(state: EditorState): EditDocument | null {
  const { media, sourceIdentity } = state;
  if (!media) return null;
  const { path, ...info } = media;
  return {
    schemaVersion: Math.max(SCHEMA_VERSION, state.documentVersion),
    source: {
      path,
      size: sourceIdentity?.size ?? -1,
      modifiedMs: sourceIdentity?.modifiedMs ?? -1,
      headHash: sourceIdentity?.headHash ?? "",
      media: info,
    },
    transcript: state.transcriptWords
      ? {
          words: state.transcriptWords,
          struck: [...state.deletedWords].sort((a, b) => a - b),
          cuts: state.transcriptCuts,
        }
      : null,
    templateId: state.selectedTemplateId,
    command: state.command,
    aiPlan: state.aiPlan,
    manual: pick(state, MANUAL_KEYS),
    output: { renderPreset: state.renderPreset, quality: state.quality },
    exports: state.exports,
    extra: state.documentExtra,
  };
}

/** A JSON text of the document on screen, or null while no video is loaded. */
export function documentText(state: EditorState): string | null {
  const doc = documentOf(state);
  return doc ? JSON.stringify(writeEditDocument(doc)) : null;
}

function withAssetId<T>(value: T, from: string, to: string): T {
  if (from === to) return value;
  if (Array.isArray(value)) return value.map((item) => withAssetId(item, from, to)) as T;
  if (!isObject(value)) return value;
  const out: JsonObject = {};
  for (const [key, item] of Object.entries(value)) {
    out[key] = key === "mediaAssetId" && item === from ? to : withAssetId(item, from, to);
  }
  return out as T;
}

/**
 * The document as it reads with its source at `path` (a located file): every range that named
 * the old path as its media names the new one.
 */
export function relocated(doc: EditDocument, path: string, identity: SourceIdentity) {
  if (!doc.source) return doc;
  const from = doc.source.path;
  return {
    ...doc,
    source: { ...doc.source, ...identity, path },
    transcript: doc.transcript && {
      ...doc.transcript,
      cuts: withAssetId(doc.transcript.cuts, from, path),
    },
    aiPlan: withAssetId(doc.aiPlan, from, path),
  };
}

/**
 * Puts a document on screen, as the user left it. Busy flags, errors and the render display of
 * the previous edit are cleared; `history` is the undo history to resume, if the session has one.
 */
export function documentLoaded(doc: EditDocument, history: EditHistory = emptyHistory): Change {
  return (s) => {
    const { source, transcript, manual, output } = doc;
    return {
      ...s,
      media: source ? { ...source.media, path: source.path } : null,
      mediaGeneration: s.mediaGeneration + 1,
      sourceIdentity: source
        ? { size: source.size, modifiedMs: source.modifiedMs, headHash: source.headHash }
        : null,
      transcriptWords: transcript ? transcript.words : null,
      deletedWords: new Set(transcript ? transcript.struck : []),
      transcriptCuts: transcript ? transcript.cuts : [],
      transcriptBusy: false,
      transcriptError: null,
      selectedTemplateId: doc.templateId,
      command: doc.command,
      aiPlan: doc.aiPlan,
      generating: false,
      planError: null,
      ...manual,
      ...output,
      exports: doc.exports,
      documentExtra: doc.extra,
      documentVersion: doc.schemaVersion,
      errorText: null,
      history,
    };
  };
}
