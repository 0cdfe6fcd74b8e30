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
});

export const importSucceeded =
  (media: LoadedMedia): Change =>
  (s) => ({ ...s, media, trimStartSec: 0, trimEndSec: roundHalfUp(media.durationSec) });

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
    return { ...s, session, projectId: sameUser ? s.projectId : null };
  };

export const projectsLoaded =
  (projects: ProjectRow[]): Change =>
  (s) => ({ ...s, projects });

// Render

export const exportStarted =
  (outputPath: string): Change =>
  (s) => ({
    ...s,
    renderStatus: "rendering",
    progress: 0,
    lastOutputPath: outputPath,
    errorText: null,
  });

export const renderFailed =
  (text: string): Change =>
  (s) => ({ ...s, renderStatus: "error", errorText: text });

export const renderProgress =
  (percent: number): Change =>
  (s) => ({ ...s, progress: percent });

export const renderDone: Change = (s) => ({ ...s, renderStatus: "done", progress: 100 });
