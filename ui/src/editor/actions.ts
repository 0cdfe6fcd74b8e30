// The editor's asynchronous actions. Each takes the host and services it needs, reads the state
// through getState and writes only its own part through apply when its answers arrive.
import { parseProbeResult } from "../core";
import type { TranscriptWord } from "../core/types";
import { failureText } from "../bridge";
import { recorded } from "./history";
import {
  type AiPlan,
  type Change,
  type EditorState,
  type ProjectRow,
  type SourceIdentity,
  generateEnded,
  generateFailed,
  generateStarted,
  generateSucceeded,
  importFailed,
  importStarted,
  importSucceeded,
  projectsLoaded,
  transcribeEnded,
  transcribeFailed,
  transcribeProgressed,
  transcribeStarted,
  transcribeSucceeded,
} from "./state";

export interface EditorHost {
  openDialog(options: {
    multiple: boolean;
    filters: { name: string; extensions: string[] }[];
  }): Promise<string | string[] | null>;
  importMedia(path: string): Promise<string>;
  extractAudio(path: string): Promise<string>;
  readAndDeleteTempAudio(path: string): Promise<string>;
  sourceIdentity(path: string): Promise<SourceIdentity>;
  /** Puts a successfully opened file at the top of the recent files. */
  rememberRecent?(path: string): void;
  /** Starts making what the player shows first of a file, while the import still reads it. */
  startLoading?(path: string): void;
}

export interface EditorServices {
  transcribeAudio(
    base64: string,
    mediaId: string,
    projectId?: string,
    onProgress?: (progress: { stage: string; progress: number }) => void,
  ): Promise<{ words?: TranscriptWord[] | null }>;
  requestPlan(
    command: string,
    mediaId: string,
    durationSec: number,
    projectId: string | undefined,
    locale: string,
  ): Promise<AiPlan>;
  listProjects(): Promise<ProjectRow[]>;
}

type GetState = () => EditorState;
type Apply = (change: Change) => void;

export const VIDEO_EXTENSIONS = ["mp4", "mov", "mkv", "webm", "m4v"];

export async function importVideo(host: EditorHost, getState: GetState, apply: Apply) {
  const chosen = await host.openDialog({
    multiple: false,
    filters: [{ name: "Video", extensions: VIDEO_EXTENSIONS }],
  });
  if (typeof chosen !== "string" || chosen === "") return;
  await importPath(chosen, host, getState, apply);
}

/** Imports the video at `path`: chosen in the dialog, from the recent list, dropped or given at start. */
export async function importPath(path: string, host: EditorHost, getState: GetState, apply: Apply) {
  apply(importStarted);
  const generation = getState().mediaGeneration;
  host.startLoading?.(path);
  try {
    const report = await host.importMedia(path);
    const info = parseProbeResult(report);
    // Without an identity the edit is still kept; only a later move goes unnoticed.
    const identity = await host.sourceIdentity(path).catch(() => null);
    // A later import owns the screen now; this answer is for a file no longer being loaded.
    if (getState().mediaGeneration !== generation) return;
    apply(importSucceeded({ ...info, path }, identity));
    host.rememberRecent?.(path);
  } catch (failure) {
    if (getState().mediaGeneration !== generation) return;
    apply(importFailed(failureText(failure)));
  }
}

export async function transcribe(
  host: EditorHost,
  services: EditorServices,
  getState: GetState,
  apply: Apply,
) {
  const { media, projectId, mediaGeneration } = getState();
  if (!media) return;
  apply(transcribeStarted);
  try {
    const audioPath = await host.extractAudio(media.path);
    const base64 = await host.readAndDeleteTempAudio(audioPath);
    const answer = await services.transcribeAudio(
      base64,
      media.path,
      projectId ?? undefined,
      ({ progress }) => {
        if (getState().mediaGeneration === mediaGeneration) apply(transcribeProgressed(progress));
      },
    );
    // Words timed on an earlier video would cut the wrong file: drop them.
    if (getState().mediaGeneration !== mediaGeneration) apply(transcribeEnded);
    else apply(transcribeSucceeded(answer?.words));
  } catch (failure) {
    if (getState().mediaGeneration !== mediaGeneration) apply(transcribeEnded);
    else apply(transcribeFailed(failureText(failure)));
  }
}

export async function generate(
  services: EditorServices,
  locale: string,
  getState: GetState,
  apply: Apply,
) {
  const { media, command, projectId, mediaGeneration } = getState();
  const trimmed = command.trim();
  if (!media || trimmed === "") return;
  apply(generateStarted);
  try {
    const plan = await services.requestPlan(
      trimmed,
      media.path,
      media.durationSec,
      projectId ?? undefined,
      locale,
    );
    // A plan asked for an earlier video would edit the wrong file: drop it.
    if (getState().mediaGeneration !== mediaGeneration) apply(generateEnded);
    // Accepting a plan is an edit the user can undo.
    else apply(recorded(generateSucceeded(plan)));
  } catch (failure) {
    if (getState().mediaGeneration !== mediaGeneration) apply(generateEnded);
    else apply(generateFailed(failureText(failure)));
  }
}

/** Loads the signed-in user's projects; a failed listing just leaves the card hidden. */
export async function loadProjects(
  services: EditorServices,
  userId: string | null,
  getState: GetState,
  apply: Apply,
) {
  if (userId === null) {
    apply(projectsLoaded([]));
    return;
  }
  let rows: ProjectRow[];
  try {
    rows = await services.listProjects();
  } catch {
    rows = [];
  }
  // Another user may have signed in while the list was on its way.
  if (getState().session?.user.id !== userId) return;
  apply(projectsLoaded(Array.isArray(rows) ? rows : []));
}
