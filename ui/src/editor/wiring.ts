// The editor's connections to the host and the services, gathered in one record so tests can
// hand the main component fakes in their place.
import { currentBridge, invoke, listen, openDialog, saveDialog } from "../bridge";
import type { TranscriptWord } from "../core/types";
import type { Locale } from "../i18n";
import {
  createProject,
  listProjects,
  loadProjectDocument,
  requestPlan,
  saveProjectDocument,
  signOutUser,
  StaleDocumentError,
  subscribeSession,
  transcribeAudio,
} from "../services";
import type { EditorHost, EditorServices } from "./actions";
import type { MediaHost } from "./EditorStage";
import type { ExportHost } from "./exportVideo";
import type { PersistenceHost, ProjectDocuments } from "./persistence";
import { rememberRecentFile } from "./recentFiles";
import type { AiPlan, ProjectRow, SessionView } from "./state";

export interface RenderEvents {
  onProgress(handler: (percent: number) => void): () => void;
  onDone(handler: () => void): () => void;
  onError(handler: (message: string) => void): () => void;
}

/** The page's storage, when the page has one (tests may run without). */
function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export interface EditorWiring {
  host: EditorHost &
    ExportHost &
    PersistenceHost & {
      takeOpenedFiles(): Promise<string[]>;
      onFilesOpened(handler: () => void): () => void;
      cancelRender(): Promise<unknown>;
      /** Moves the window with the pointer from a press on the header strip. */
      startWindowDrag(): Promise<unknown>;
      toggleMaximize(): Promise<unknown>;
    };
  renderEvents: RenderEvents;
  /** What the player and timeline ask of the host. */
  media: MediaHost;
  services: EditorServices;
  documents: ProjectDocuments;
  /** The page's storage for the recent files; null keeps no list. */
  storage: Storage | null;
  subscribeSession(listener: (session: SessionView | null) => void): () => void;
  signOut(): Promise<void>;
}

/**
 * What an import asked for early (the first frame, the media address) and the player has not
 * taken yet: one request serves both, and the import's wait overlaps the host's work.
 */
const early = new Map<string, Promise<unknown>>();

function askEarly<T>(key: string, ask: () => Promise<T>): Promise<T> {
  const asked = early.get(key);
  if (asked) return asked as Promise<T>;
  // A failure is kept too, to be taken and told like an answer.
  const made = ask();
  early.set(key, made);
  if (early.size > 8) early.delete(early.keys().next().value!);
  return made;
}

/** Taken once: opening the file again later asks the host again (the file may have changed). */
function takeEarly<T>(key: string, ask: () => Promise<T>): Promise<T> {
  const made = askEarly(key, ask);
  early.delete(key);
  return made;
}

function posterOf(path: string): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const stop = listen("media-poster", (answer) => {
      if (answer.path !== path) return;
      stop();
      if (answer.image) resolve(answer.image);
      else reject(answer.error);
    });
    invoke("media_poster", { path, height: 360 }).catch((failure) => {
      stop();
      reject(failure);
    });
  });
}

export const defaultWiring: EditorWiring = {
  host: {
    openDialog: (options) => openDialog(options),
    saveDialog: (options) => saveDialog(options),
    importMedia: (path) => invoke("import_media", { path }),
    extractAudio: (path) => invoke("extract_audio", { path }),
    readAndDeleteTempAudio: (path) => invoke("read_and_delete_temp_audio", { path }),
    renderRequest: (args) => invoke("render_request", args),
    cancelRender: () => invoke("cancel_render"),
    sourceIdentity: (path) => invoke("source_identity", { path }),
    readAutosave: () => invoke("read_autosave"),
    writeAutosave: (content) => invoke("write_autosave", { content }),
    takeOpenedFiles: () => invoke("take_opened_files"),
    onFilesOpened: (handler) => listen("files-opened", () => handler()),
    rememberRecent: (path) => void rememberRecentFile(pageStorage(), path),
    startLoading: (path) => {
      // Both go ahead of the import's own probe in the host's queue of calls.
      void askEarly(`url ${path}`, () => invoke("media:url", { path })).catch(() => undefined);
      void askEarly(`poster ${path}`, () => posterOf(path)).catch(() => undefined);
    },
    // Window operations of the shell, outside the typed command map.
    startWindowDrag: () => currentBridge().invoke("window:start_dragging"),
    toggleMaximize: () => currentBridge().invoke("window:toggle_maximize"),
  },
  media: {
    mediaUrl: (path) => takeEarly(`url ${path}`, () => invoke("media:url", { path })),
    poster: (path) => takeEarly(`poster ${path}`, () => posterOf(path)),
    makeProxy: (path, durationSec, onPercent) =>
      new Promise((resolve, reject) => {
        const stopProgress = listen("proxy-progress", (answer) => {
          if (answer.path === path) onPercent(answer.percent);
        });
        const stop = () => {
          stopProgress();
          stopMade();
        };
        const stopMade = listen("proxy-made", (answer) => {
          if (answer.path !== path) return;
          stop();
          if (answer.cancelled) resolve(null);
          else if (answer.error !== undefined) reject(answer.error);
          else invoke("media:url", { path, proxy: true }).then(resolve, reject);
        });
        invoke("make_proxy", { path, durationMs: Math.round(durationSec * 1000) }).catch(
          (failure) => {
            stop();
            reject(failure);
          },
        );
      }),
    cancelProxy: (path) => invoke("cancel_proxy", { path }).then(() => undefined),
    renderPreview: (request, atMs, onPercent) =>
      new Promise((resolve, reject) => {
        // Events may come before the answer that names the file: they wait until it does.
        let path: string | null = null;
        const held: (() => void)[] = [];
        const forThis = <T extends { path: string }>(handle: (answer: T) => void) => {
          return (answer: T) => {
            if (path === null) held.push(() => forThis(handle)(answer));
            else if (answer.path === path) handle(answer);
          };
        };
        const stops = [
          listen(
            "preview-progress",
            forThis((answer) => onPercent(answer.percent)),
          ),
          listen(
            "preview-done",
            forThis(() => {
              stop();
              invoke("media:url", { path: path!, preview: true }).then(resolve, reject);
            }),
          ),
          listen(
            "preview-error",
            forThis((answer) => {
              stop();
              reject(answer.error);
            }),
          ),
        ];
        const stop = () => stops.forEach((end) => end());
        invoke("render_preview", { request, atMs: Math.max(0, Math.round(atMs)) }).then(
          (file) => {
            path = file;
            held.splice(0).forEach((replay) => replay());
          },
          (failure) => {
            stop();
            reject(failure);
          },
        );
      }),
    cancelPreview: () => invoke("cancel_preview").then(() => undefined),
    overview: (path, durationSec) =>
      new Promise((resolve, reject) => {
        const stop = listen("media-overview", (answer) => {
          if (answer.path !== path) return;
          stop();
          if (answer.error !== undefined || !answer.thumbnails) {
            reject(answer.error);
            return;
          }
          resolve({
            thumbnails: { url: answer.thumbnails, count: answer.count ?? 1 },
            waveform: answer.peaks && answer.peaks.length > 0 ? answer.peaks : null,
          });
        });
        const durationMs = Math.round(durationSec * 1000);
        invoke("media_overview", { path, durationMs, thumbnails: 48, peaks: 1200 }).catch(
          (failure) => {
            stop();
            reject(failure);
          },
        );
      }),
  },
  renderEvents: {
    onProgress: (handler) => listen("render-progress", handler),
    onDone: (handler) => listen("render-done", () => handler()),
    onError: (handler) => listen("render-error", handler),
  },
  services: {
    transcribeAudio: (base64, mediaId, projectId, onProgress) =>
      transcribeAudio(base64, mediaId, projectId, onProgress) as Promise<{
        words?: TranscriptWord[];
      }>,
    requestPlan: async (command, mediaId, durationSec, projectId, locale) =>
      (await requestPlan(
        command,
        mediaId,
        durationSec,
        projectId,
        locale as Locale,
      )) as unknown as AiPlan,
    listProjects: () => listProjects() as Promise<ProjectRow[]>,
  },
  documents: {
    loadProjectDocument,
    saveProjectDocument,
    createProject: (name, document) => createProject(name, document) as Promise<ProjectRow>,
    isStale: (failure) => failure instanceof StaleDocumentError,
  },
  get storage() {
    return pageStorage();
  },
  subscribeSession: (listener) => subscribeSession(listener),
  signOut: () => signOutUser(),
};
