// Keeping the edit: the autosave (into the chosen project, or into the local autosave file when
// there is none), reopening a document, and finding its video again when it moved or changed.
import { parseProbeResult } from "../core";
import { failureText } from "../bridge";
import { VIDEO_EXTENSIONS } from "./actions";
import {
  type EditDocument,
  documentLoaded,
  documentOf,
  readEditDocument,
  relocated,
  writeEditDocument,
} from "./document";
import { type EditHistory, emptyHistory } from "./history";
import type { Change, EditorState, ProjectRow, SourceIdentity } from "./state";

export interface PersistenceHost {
  openDialog(options: {
    multiple: boolean;
    filters: { name: string; extensions: string[] }[];
  }): Promise<string | string[] | null>;
  importMedia(path: string): Promise<string>;
  sourceIdentity(path: string): Promise<SourceIdentity>;
  readAutosave(): Promise<string | null>;
  writeAutosave(content: string | null): Promise<unknown>;
}

export interface ProjectDocuments {
  loadProjectDocument(projectId: string): Promise<{ document: unknown; version: number }>;
  saveProjectDocument(projectId: string, document: object, fromVersion: number): Promise<number>;
  createProject(name: string, document: object): Promise<ProjectRow>;
  /** Tells a refused stale save from other failures. */
  isStale(failure: unknown): boolean;
}

type GetState = () => EditorState;
type Apply = (change: Change) => void;

/**
 * Whether `found` is the file `expected` describes. At the document's own path the modification
 * time counts too (a change past the first mebibyte shows only there); a located copy keeps its
 * size and content but usually not its time. A document saved without an identity (the host
 * could not read the file then) accepts any file that is there.
 */
export function sameSource(expected: SourceIdentity, found: SourceIdentity, samePath: boolean) {
  if (expected.size < 0 || expected.headHash === "") return true;
  return (
    expected.size === found.size &&
    expected.headHash === found.headHash &&
    (!samePath || expected.modifiedMs === found.modifiedMs)
  );
}

const problemFound =
  (problem: EditorState["sourceProblem"]): Change =>
  (s) => ({ ...s, sourceProblem: problem, restoreOffer: null });

/** Puts a stored document on screen once its video is found to be the same file. */
export async function openDocument(
  doc: EditDocument,
  host: PersistenceHost,
  apply: Apply,
  history: EditHistory = emptyHistory,
  onLoad: Partial<EditorState> = {},
) {
  const source = doc.source;
  if (!source) return;
  let identity: SourceIdentity;
  try {
    identity = await host.sourceIdentity(source.path);
  } catch {
    apply(problemFound({ kind: "missing", document: doc, path: source.path, onLoad }));
    return;
  }
  if (sameSource(source, identity, true)) {
    apply((s) => ({
      ...documentLoaded(doc, history)(s),
      ...onLoad,
      sourceProblem: null,
      restoreOffer: null,
    }));
  } else {
    apply(problemFound({ kind: "changed", document: doc, path: source.path, identity, onLoad }));
  }
}

/** The user points at the video of a document whose source is missing or changed. */
export async function locateSource(host: PersistenceHost, getState: GetState, apply: Apply) {
  const problem = getState().sourceProblem;
  if (!problem?.document.source) return;
  const chosen = await host.openDialog({
    multiple: false,
    filters: [{ name: "Video", extensions: VIDEO_EXTENSIONS }],
  });
  if (typeof chosen !== "string" || chosen === "") return;
  const doc = problem.document;
  const source = doc.source!;
  let identity: SourceIdentity;
  try {
    identity = await host.sourceIdentity(chosen);
  } catch {
    apply(problemFound({ kind: "missing", document: doc, path: chosen, onLoad: problem.onLoad }));
    return;
  }
  const onLoad = problem.onLoad;
  if (sameSource(source, identity, chosen === source.path)) {
    apply((s) => ({
      ...documentLoaded(relocated(doc, chosen, identity), s.history)(s),
      ...onLoad,
      sourceProblem: null,
    }));
  } else {
    apply(problemFound({ kind: "changed", document: doc, path: chosen, identity, onLoad }));
  }
}

/** The user chose to edit on with a changed file: its facts are read afresh. */
export async function useChangedSource(host: PersistenceHost, getState: GetState, apply: Apply) {
  const problem = getState().sourceProblem;
  if (problem?.kind !== "changed" || !problem.identity || !problem.document.source) return;
  try {
    const info = parseProbeResult(await host.importMedia(problem.path));
    const moved = relocated(problem.document, problem.path, problem.identity);
    const doc = { ...moved, source: { ...moved.source!, media: info } };
    apply((s) => ({
      ...documentLoaded(doc, s.history)(s),
      ...problem.onLoad,
      sourceProblem: null,
    }));
  } catch (failure) {
    apply((s) => ({ ...s, errorText: failureText(failure) }));
  }
}

/** Leaves the document unopened; a project whose edit never came on screen is unchosen too. */
export const dismissSourceProblem: Change = (s) => ({
  ...s,
  sourceProblem: null,
  projectId: s.projectDocumentVersion === null ? null : s.projectId,
});

/** Looks for an edit kept by an earlier run; a text that is not a document is ignored. */
export async function findAutosave(host: PersistenceHost, getState: GetState, apply: Apply) {
  let text: string | null;
  try {
    text = await host.readAutosave();
  } catch {
    return;
  }
  if (!text) return;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return;
  }
  const read = readEditDocument(raw);
  if (!("document" in read) || !read.document.source) return;
  // Something was opened meanwhile: the offer would replace it.
  if (getState().media) return;
  apply((s) => ({ ...s, restoreOffer: read.document }));
}

export async function discardAutosave(host: PersistenceHost, apply: Apply) {
  apply((s) => ({ ...s, restoreOffer: null }));
  await host.writeAutosave(null).catch(() => undefined);
}

/** Chooses a project (or none) and puts its stored edit on screen, if it holds one. */
export async function chooseProject(
  projectId: string | null,
  host: PersistenceHost,
  documents: ProjectDocuments,
  getState: GetState,
  apply: Apply,
  historyOf: (projectId: string) => EditHistory | undefined,
) {
  apply((s) => ({
    ...s,
    projectId,
    projectDocumentVersion: null,
    saveConflict: false,
    saveError: null,
  }));
  if (projectId === null) return;
  await loadProject(projectId, host, documents, getState, apply, historyOf(projectId));
}

/** Reads the project's stored document; the edit on screen stays when it holds none. */
export async function loadProject(
  projectId: string,
  host: PersistenceHost,
  documents: ProjectDocuments,
  getState: GetState,
  apply: Apply,
  history?: EditHistory,
) {
  let stored: { document: unknown; version: number };
  try {
    stored = await documents.loadProjectDocument(projectId);
  } catch (failure) {
    if (getState().projectId === projectId) {
      apply((s) => ({ ...s, saveError: failureText(failure) }));
    }
    return;
  }
  if (getState().projectId !== projectId) return;
  const read = stored.document === null ? null : readEditDocument(stored.document);
  if (read && "document" in read && read.document.source) {
    // Saving into the project starts only once its edit is on screen: until then the screen
    // holds another edit, which must not overwrite the stored one.
    await openDocument(read.document, host, apply, history, {
      projectDocumentVersion: stored.version,
      saveConflict: false,
      saveError: null,
    });
    return;
  }
  // A project without an edit takes the one on screen. One whose document cannot be read is
  // left alone (no version, so no save over it) with the reason shown.
  apply((s) => ({
    ...s,
    projectDocumentVersion: read && "error" in read ? null : stored.version,
    saveConflict: false,
    saveError: read && "error" in read ? read.error : null,
  }));
}

/** After a refused save: the project's stored edit replaces the one on screen. */
export function reloadProject(
  host: PersistenceHost,
  documents: ProjectDocuments,
  getState: GetState,
  apply: Apply,
) {
  const { projectId, history } = getState();
  if (projectId === null) return Promise.resolve();
  return loadProject(projectId, host, documents, getState, apply, history);
}

/** After a refused save: the edit on screen goes into a new project, which becomes the chosen one. */
export async function saveAsCopy(
  documents: ProjectDocuments,
  copyName: (name: string) => string,
  getState: GetState,
  apply: Apply,
) {
  const state = getState();
  const doc = documentOf(state);
  if (!doc) return;
  const name = state.projects.find((p) => p.id === state.projectId)?.name ?? "";
  try {
    const row = await documents.createProject(copyName(name), writeEditDocument(doc));
    apply((s) => ({
      ...s,
      projects: [row, ...s.projects],
      projectId: row.id,
      projectDocumentVersion: 1,
      saveConflict: false,
      saveError: null,
    }));
  } catch (failure) {
    apply((s) => ({ ...s, saveError: failureText(failure) }));
  }
}

export interface AutosaveTimers {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: AutosaveTimers = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** A pause in the changes this long triggers a save... */
export const AUTOSAVE_QUIET_MS = 300;
/** ...and no change waits longer than this to be saved, however busy the user is. */
export const AUTOSAVE_MAX_DELAY_MS = 1000;

/**
 * Saves the edit shortly after every change. `changed()` is called on every state change; a save
 * runs after a short pause, at most a second after the first unsaved change, one at a time.
 */
export function createAutosave(
  host: PersistenceHost,
  documents: ProjectDocuments,
  getState: GetState,
  apply: Apply,
  timers: AutosaveTimers = realTimers,
) {
  let timer: unknown = null;
  let firstChangeAt = 0;
  let saving: Promise<void> | null = null;
  let again = false;
  // What each place holds, so an unchanged edit is not written again.
  const lastWritten = new Map<string, string>();

  async function saveOnce() {
    const state = getState();
    const doc = documentOf(state);
    if (!doc) return;
    const json = writeEditDocument(doc);
    const text = JSON.stringify(json);
    const { projectId, projectDocumentVersion, saveConflict } = state;
    if (projectId === null) {
      if (lastWritten.get("") === text) return;
      await host.writeAutosave(text);
      lastWritten.set("", text);
      return;
    }
    if (projectDocumentVersion === null || saveConflict) return;
    const key = `${projectId}@${projectDocumentVersion}`;
    if (lastWritten.get(key) === text) return;
    try {
      const version = await documents.saveProjectDocument(projectId, json, projectDocumentVersion);
      lastWritten.set(`${projectId}@${version}`, text);
      apply((s) =>
        s.projectId === projectId ? { ...s, projectDocumentVersion: version, saveError: null } : s,
      );
    } catch (failure) {
      if (getState().projectId !== projectId) return;
      if (documents.isStale(failure)) apply((s) => ({ ...s, saveConflict: true }));
      else apply((s) => ({ ...s, saveError: failureText(failure) }));
    }
  }

  function run() {
    timer = null;
    if (saving) {
      again = true;
      return;
    }
    saving = saveOnce()
      .catch((failure) => apply((s) => ({ ...s, saveError: failureText(failure) })))
      .finally(() => {
        saving = null;
        if (again) {
          again = false;
          run();
        }
      });
  }

  return {
    changed() {
      const now = timers.now();
      if (timer === null) firstChangeAt = now;
      else timers.clearTimeout(timer);
      const wait = Math.min(AUTOSAVE_QUIET_MS, firstChangeAt + AUTOSAVE_MAX_DELAY_MS - now);
      timer = timers.setTimeout(run, Math.max(0, wait));
    },
    /** Saves now what is waiting (and waits for a save under way). */
    async flush() {
      if (timer !== null) {
        timers.clearTimeout(timer);
        run();
      }
      while (saving) await saving;
    },
    stop() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
