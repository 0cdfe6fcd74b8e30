// The editor's connections to the host and the services, gathered in one record so tests can
// hand the main component fakes in their place.
import { currentBridge, invoke, listen, openDialog, saveDialog } from "../bridge";
import type { TranscriptWord } from "../core/types";
import type { Locale } from "../i18n";
import {
  listProjects,
  requestPlan,
  signOutUser,
  subscribeSession,
  transcribeAudio,
} from "../services";
import type { EditorHost, EditorServices } from "./actions";
import type { MediaHost } from "./EditorStage";
import type { ExportHost } from "./exportVideo";
import type { AiPlan, ProjectRow, SessionView } from "./state";

export interface RenderEvents {
  onProgress(handler: (percent: number) => void): () => void;
  onDone(handler: () => void): () => void;
  onError(handler: (message: string) => void): () => void;
}

export interface EditorWiring {
  host: EditorHost &
    ExportHost & {
      cancelRender(): Promise<unknown>;
      /** Moves the window with the pointer from a press on the header strip. */
      startWindowDrag(): Promise<unknown>;
      toggleMaximize(): Promise<unknown>;
    };
  renderEvents: RenderEvents;
  /** What the player and timeline ask of the host. */
  media: MediaHost;
  services: EditorServices;
  subscribeSession(listener: (session: SessionView | null) => void): () => void;
  signOut(): Promise<void>;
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
    // Window operations of the shell, outside the typed command map.
    startWindowDrag: () => currentBridge().invoke("window:start_dragging"),
    toggleMaximize: () => currentBridge().invoke("window:toggle_maximize"),
  },
  media: {
    mediaUrl: (path) => invoke("media:url", { path }),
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
  subscribeSession: (listener) => subscribeSession(listener),
  signOut: () => signOutUser(),
};
