// The editor's state and every change an action makes to it, as pure functions. The main
// component owns one EditorState; async actions apply these changes when their answers arrive.
import type {
  EditPlan,
  MediaInfo,
  PlanStep,
  RenderPreset,
  RenderQuality,
  TransitionKind,
  TranscriptWord,
} from "../core/types";
import { roundHalfUp } from "./format";
import type { EditDocument } from "./document";
import { type EditHistory, emptyHistory } from "./history";

/** What the editor reads of an account session. */
export interface SessionView {
  user: { id: string; email?: string | null };
}

export interface ProjectRow {
  id: string;
  name: string;
  status?: string;
  updated_at?: string;
}

/** An AI command answer: an EditPlan plus the model that made it. */
export type AiPlan = EditPlan & { modelUsed?: string };

export type LoadedMedia = MediaInfo & { path: string };

/** What tells one file from another without reading all of it; the host measures it. */
export interface SourceIdentity {
  size: number;
  modifiedMs: number;
  /** Hash of the file's first mebibyte. */
  headHash: string;
}

/** One export of this edit, kept in its document. */
export interface ExportRecord {
  outputPath: string;
  /** ISO 8601 time the export was started. */
  at: string;
  renderPreset: RenderPreset;
  quality: RenderQuality;
}
export type RenderStatus = "idle" | "rendering" | "done" | "error";
export type TransitionChoice = "none" | TransitionKind;

export interface EditorState {
  /** undefined: the first answer of the session source has not come; null: signed out. */
  session: SessionView | null | undefined;
  media: LoadedMedia | null;
  /** Bumped by every import, so answers asked for an earlier video can be recognised. */
  mediaGeneration: number;
  projects: ProjectRow[];
  projectId: string | null;
  command: string;
  selectedTemplateId: string | null;
  aiPlan: AiPlan | null;
  generating: boolean;
  planError: string | null;
  renderPreset: RenderPreset;
  quality: RenderQuality;
  trimStartSec: number;
  trimEndSec: number;
  zoomOn: boolean;
  gradeOn: boolean;
  lut: string;
  captionText: string;
  transitionKind: TransitionChoice;
  transitionMs: number;
  transcriptWords: TranscriptWord[] | null;
  deletedWords: ReadonlySet<number>;
  transcriptBusy: boolean;
  /** How far the running transcription is, in whole percent; null until the service says. */
  transcriptProgress: number | null;
  transcriptError: string | null;
  transcriptCuts: PlanStep[];
  renderStatus: RenderStatus;
  progress: number;
  lastOutputPath: string | null;
  errorText: string | null;
  /** Identity of the loaded video, measured at import; null when the host could not say. */
  sourceIdentity: SourceIdentity | null;
  exports: ExportRecord[];
  /** Keys of the loaded document this editor does not know, written back unchanged. */
  documentExtra: Record<string, unknown>;
  /** Schema version of the loaded document (0: none loaded). */
  documentVersion: number;
  history: EditHistory;
  /**
   * Version of the chosen project's stored document that the edit on screen was made from;
   * null until it has been read (nothing is saved into a project before that).
   */
  projectDocumentVersion: number | null;
  /** The project was saved from another window: saving waits for reload or save as a copy. */
  saveConflict: boolean;
  saveError: string | null;
  /** An edit kept by the autosave of an earlier run, offered back on the import view. */
  restoreOffer: EditDocument | null;
  /** A document waiting for its video, which is gone or is not the file it was. */
  sourceProblem: SourceProblem | null;
  /** A file asked to be opened (command line, drop) before the user had signed in. */
  pendingOpenPath: string | null;
}

export interface SourceProblem {
  kind: "missing" | "changed";
  document: EditDocument;
  /** The file looked at: the document's own path, or the one the user located. */
  path: string;
  /** Identity of a changed file, to use it anyway. */
  identity?: SourceIdentity;
  /** Set together with the document once its video is found (the project version it came at). */
  onLoad: Partial<EditorState>;
}

export const initialEditorState: EditorState = {
  session: undefined,
  media: null,
  mediaGeneration: 0,
  projects: [],
  projectId: null,
  command: "",
  selectedTemplateId: null,
  aiPlan: null,
  generating: false,
  planError: null,
  renderPreset: "youtube_16_9",
  quality: "1080p",
  trimStartSec: 0,
  trimEndSec: 0,
  zoomOn: false,
  gradeOn: true,
  lut: "cinematic",
  captionText: "",
  transitionKind: "none",
  transitionMs: 500,
  transcriptWords: null,
  deletedWords: new Set(),
  transcriptBusy: false,
  transcriptProgress: null,
  transcriptError: null,
  transcriptCuts: [],
  renderStatus: "idle",
  progress: 0,
  lastOutputPath: null,
  errorText: null,
  sourceIdentity: null,
  exports: [],
  documentExtra: {},
  documentVersion: 0,
  history: emptyHistory,
  projectDocumentVersion: null,
  saveConflict: false,
  saveError: null,
  restoreOffer: null,
  sourceProblem: null,
  pendingOpenPath: null,
};

export type Change = (state: EditorState) => EditorState;

// Import

/** A path was chosen: forget what belonged to the previous video before asking the host. */
export const importStarted: Change = (s) => ({
  ...s,
  mediaGeneration: s.mediaGeneration + 1,
  errorText: null,
  aiPlan: null,
  transcriptError: null,
  transcriptWords: null,
  deletedWords: new Set(),
  transcriptCuts: [],
  // Struck-word indices and cuts of the old transcript mean nothing for the next one.
  history: emptyHistory,
});

/** A new video starts a new document: its exports and the old document's extra keys go. */
export const importSucceeded =
  (media: LoadedMedia, identity: SourceIdentity | null = null): Change =>
  (s) => ({
    ...s,
    media,
    trimStartSec: 0,
    trimEndSec: roundHalfUp(media.durationSec),
    sourceIdentity: identity,
    exports: [],
    documentExtra: {},
    documentVersion: 0,
  });

export const importFailed =
  (text: string): Change =>
  (s) => ({ ...s, errorText: text });

// Transcript

export const transcribeStarted: Change = (s) => ({
  ...s,
  transcriptBusy: true,
  transcriptProgress: null,
  transcriptError: null,
});

/** The service's progress report; one arriving after the answer changes nothing. */
export const transcribeProgressed =
  (percent: number): Change =>
  (s) =>
    s.transcriptBusy
      ? { ...s, transcriptProgress: Math.max(0, Math.min(100, Math.round(percent))) }
      : s;

/** An answer without `words` leaves the editor without a transcript, as if none had been made. */
export const transcribeSucceeded =
  (words: TranscriptWord[] | undefined | null): Change =>
  (s) => ({
    ...s,
    transcriptBusy: false,
    transcriptWords: Array.isArray(words) ? words : null,
    deletedWords: new Set(),
    transcriptCuts: [],
  });

export const transcribeFailed =
  (text: string): Change =>
  (s) => ({ ...s, transcriptBusy: false, transcriptError: text });

export const transcribeEnded: Change = (s) => ({ ...s, transcriptBusy: false });

export const toggleWord =
  (index: number): Change =>
  (s) => {
    const deleted = new Set(s.deletedWords);
    if (deleted.has(index)) deleted.delete(index);
    else deleted.add(index);
    return { ...s, deletedWords: deleted };
  };

/** Struck words become cut steps; `merge` is the core's mergeTranscriptCuts. */
export const applyTranscriptCuts =
  (merge: (words: TranscriptWord[], deleted: number[], assetId: string) => PlanStep[]): Change =>
  (s) => {
    if (!s.transcriptWords || !s.media) return s;
    const deleted = [...s.deletedWords].sort((a, b) => a - b);
    return { ...s, transcriptCuts: merge(s.transcriptWords, deleted, s.media.path) };
  };

// Templates and the AI command

export const chooseTemplate =
  (templateId: string, renderPreset: RenderPreset, prompt: string): Change =>
  (s) => {
    if (s.selectedTemplateId === templateId) return { ...s, selectedTemplateId: null };
    return {
      ...s,
      selectedTemplateId: templateId,
      command: prompt,
      renderPreset,
      aiPlan: null,
      planError: null,
    };
  };

export const generateStarted: Change = (s) => ({ ...s, generating: true, planError: null });

export const generateSucceeded =
  (plan: AiPlan): Change =>
  (s) => ({ ...s, generating: false, aiPlan: plan, renderPreset: plan.renderPreset });

export const generateFailed =
  (text: string): Change =>
  (s) => ({ ...s, generating: false, planError: text });

export const generateEnded: Change = (s) => ({ ...s, generating: false });

export const clearAiPlan: Change = (s) => ({ ...s, aiPlan: null });

export function canGenerate(s: EditorState): boolean {
  return s.media !== null && !s.generating && s.command.trim() !== "";
}

// Manual controls

export const setTrimStart =
  (value: number): Change =>
  (s) => ({ ...s, trimStartSec: Math.min(value, s.trimEndSec) });

export const setTrimEnd =
  (value: number): Change =>
  (s) => ({ ...s, trimEndSec: Math.max(value, s.trimStartSec) });

export function setField<K extends keyof EditorState>(key: K, value: EditorState[K]): Change {
  return (s) => ({ ...s, [key]: value });
}

// Session and projects

// A chosen project belongs to the user who chose it: when another user (or none) takes over,
// the choice goes, so no request is ever sent with the previous user's project.
export const sessionChanged =
  (session: SessionView | null): Change =>
  (s) => {
    const sameUser = (s.session?.user.id ?? null) === (session?.user.id ?? null);
    if (sameUser) return { ...s, session };
    // The project's save state goes with it: nothing is saved into a project no one chose.
    return {
      ...s,
      session,
      projectId: null,
      projectDocumentVersion: null,
      saveConflict: false,
      saveError: null,
    };
  };

export const projectsLoaded =
  (projects: ProjectRow[]): Change =>
  (s) => ({ ...s, projects });

// Render

export const exportStarted =
  (outputPath: string, at: string = new Date().toISOString()): Change =>
  (s) => ({
    ...s,
    renderStatus: "rendering",
    progress: 0,
    lastOutputPath: outputPath,
    errorText: null,
    exports: [...s.exports, { outputPath, at, renderPreset: s.renderPreset, quality: s.quality }],
  });

export const renderFailed =
  (text: string): Change =>
  (s) => ({ ...s, renderStatus: "error", errorText: text });

export const renderProgress =
  (percent: number): Change =>
  (s) => ({ ...s, progress: percent });

export const renderDone: Change = (s) => ({ ...s, renderStatus: "done", progress: 100 });
