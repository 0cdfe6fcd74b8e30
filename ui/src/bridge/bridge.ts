// The only way the interface reaches the host. Components call these typed
// functions; none of them touches window.__CROVIN__ directly.
import type {
  CommandArgs,
  CommandName,
  CommandResult,
  EventMap,
  EventName,
  MessageDialogOptions,
  NativeBridge,
  OpenDialogOptions,
  SaveDialogOptions,
} from "./types";

let installed: NativeBridge | null = null;

/** Text of the rejection when the page runs without a host and no fake was installed. */
export const NO_BRIDGE_MESSAGE = "the desktop host is not available";

const missingBridge: NativeBridge = {
  invoke: () => Promise.reject(NO_BRIDGE_MESSAGE),
  listen: () => () => {},
};

/**
 * Puts a bridge in place of the host's global: tests and plain browsers use a
 * fake. Pass null to go back to the global.
 */
export function setBridge(bridge: NativeBridge | null): void {
  installed = bridge;
}

/** The host's global, when the page runs inside the host: its settings live there too. */
export function hostGlobal(): NativeBridge | undefined {
  return typeof window !== "undefined" ? window.__CROVIN__ : undefined;
}

/** The bridge in use: an installed one, else the host's global, else one that refuses every call. */
export function currentBridge(): NativeBridge {
  if (installed) return installed;
  const host = hostGlobal();
  if (host) return host;
  return missingBridge;
}

/** Calls a host command. Rejects with the host's message text, exactly as it sent it. */
export function invoke<K extends CommandName>(
  name: K,
  ...args: undefined extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]
): Promise<CommandResult<K>> {
  return currentBridge().invoke(name, args[0] ?? {}) as Promise<CommandResult<K>>;
}

/** Subscribes to a host event; returns the function that ends the subscription. */
export function listen<E extends EventName>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): () => void {
  return currentBridge().listen(event, (e) => handler(e.payload as EventMap[E]));
}

/** The native open-file dialog: one path, several, or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("dialog:open", options);
}

/** The native save-file dialog: the chosen path, or null when cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("dialog:save", options);
}

export function messageDialog(options: MessageDialogOptions): Promise<null> {
  return invoke("dialog:message", options);
}

/**
 * A failure as the interface shows it. The host rejects with a plain string,
 * which is shown as it came; an error raised in the page shows as its kind, a
 * colon, a space and its message (e.g. "Error: not signed in").
 */
export function failureText(failure: unknown): string {
  return String(failure);
}
