// What passes between the page and the native host: the one map from command
// name to argument and result types, and the render events with their payloads.
import type { RenderRequest } from "../core/types";

/** The record `run_plan` and `export_file` take. `totalMs` is a whole number of milliseconds. */
export interface RenderJobArgs {
  args: string[];
  totalMs: number;
  assPath: string | null;
  assContent: string | null;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
  title?: string;
}

export interface MessageDialogOptions {
  message: string;
  title?: string;
}

/** Answers queued for the next open/save dialogs (only when the app runs with --automation). */
export interface DialogAnswers {
  open?: (string | string[] | null)[];
  save?: (string | null)[];
}

export interface SceneReport {
  scenes: (number | null)[];
}

type NoArgs = Record<string, never> | undefined;

export interface CommandMap {
  /** FFprobe's JSON report of the file, as text (parse it with the core's parseProbeResult). */
  import_media: { args: { path: string }; result: string };
  analyze_media: { args: { path: string }; result: SceneReport };
  /** Full path of the temporary 16 kHz mono MP3. */
  extract_audio: { args: { path: string }; result: string };
  /** The file's bytes as standard Base64; the file is gone afterwards. */
  read_and_delete_temp_audio: { args: { path: string }; result: string };
  run_plan: { args: RenderJobArgs; result: null };
  export_file: { args: RenderJobArgs; result: null };
  /**
   * Renders the request with the host's render engine: only the kept stretches are decoded,
   * pieces of earlier exports are reused, and the output appears only when the job succeeded.
   */
  render_request: { args: { request: RenderRequest }; result: null };
  cancel_render: { args: NoArgs; result: null };
  /** The stored render percent, 0 to 100. */
  render_progress: { args: NoArgs; result: number };
  /** Size, modification time and first-mebibyte hash of a file: how a moved or changed video is told. */
  source_identity: {
    args: { path: string };
    result: { size: number; modifiedMs: number; headHash: string };
  };
  /** The edit kept by the autosave of an earlier run, or null. */
  read_autosave: { args: NoArgs; result: string | null };
  /** Replaces the kept edit atomically; null deletes it. */
  write_autosave: { args: { content: string | null }; result: null };
  /** Files given on the command line or dropped on the window, not yet taken. */
  take_opened_files: { args: NoArgs; result: string[] };
  "dialog:open": { args: OpenDialogOptions; result: string | string[] | null };
  "dialog:save": { args: SaveDialogOptions; result: string | null };
  "dialog:message": { args: MessageDialogOptions; result: null };
  "automation:set_dialog_answers": { args: DialogAnswers; result: null };
  /** Moves the window with the pointer (a press on the header strip). */
  "window:start_dragging": { args: NoArgs; result: null };
  /** Toggles the window between maximised and normal (a double-click on the header strip). */
  "window:toggle_maximize": { args: NoArgs; result: null };
  /** Starts making thumbnails and peaks; they arrive as the "media-overview" event. */
  media_overview: {
    args: { path: string; durationMs: number; thumbnails: number; peaks: number };
    result: null;
  };
  /** Starts making the first frame as a picture; it arrives as the "media-poster" event. */
  media_poster: { args: { path: string; height: number }; result: null };
  /** Starts making a playable copy; progress and the end arrive as "proxy-progress"/"proxy-made". */
  make_proxy: { args: { path: string; durationMs: number }; result: null };
  /**
   * Renders a few seconds of the export's request around `atMs` (a source time), small, into
   * the host's cache; answers with the file it writes. Its end arrives as "preview-done" or
   * "preview-error".
   */
  render_preview: { args: { request: RenderRequest; atMs: number }; result: string };
  /** Ends the preview being rendered, if any. */
  cancel_preview: { args: NoArgs; result: null };
  /** Cancels the copy being made of a file; nothing happens when none is. */
  cancel_proxy: { args: { path: string }; result: null };
  /**
   * The address the page plays an opened file from (with `proxy`, its playable copy); refused
   * for any other path.
   */
  "media:url": { args: { path: string; proxy?: boolean; preview?: boolean }; result: string };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];

export interface EventMap {
  /** Whole percent, rising. */
  "render-progress": number;
  "render-done": null;
  /** The failure's message text. */
  "render-error": string;
  /** More files wait for take_opened_files. */
  "files-opened": null;
  /** A file's thumbnail strip (a JPEG data URL of `count` frames) and peaks, or its failure. */
  "media-overview": {
    path: string;
    thumbnails?: string;
    count?: number;
    peaks?: number[];
    error?: string;
  };
  /** Whole percent of a playable copy, rising. */
  "proxy-progress": { path: string; percent: number };
  /** A file's first frame (a JPEG data URL), or its failure. */
  "media-poster": { path: string; image?: string; error?: string };
  /** Whole percent of a rendered preview, rising. */
  "preview-progress": { path: string; percent: number };
  "preview-done": { path: string };
  "preview-error": { path: string; error: string };
  /** A playable copy is ready ({path}), failed ({path, error}) or was cancelled. */
  "proxy-made": { path: string; error?: string; cancelled?: boolean };
}

export type EventName = keyof EventMap;

/** Values the host passes from its environment; only those set are present. */
export interface HostSettings {
  backendUrl?: string;
  backendPublicKey?: string;
  apiBaseUrl?: string;
  /** The local service's per-user key, read by the host from the service's data folder. */
  localServiceKey?: string;
}

/**
 * The global the host injects as `window.__CROVIN__`. `invoke` rejects with the
 * host's plain error string (not an Error object).
 */
export interface NativeBridge {
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, callback: (e: { event: string; payload: unknown }) => void): () => void;
  settings?: HostSettings;
}

declare global {
  interface Window {
    __CROVIN__?: NativeBridge;
  }
}
