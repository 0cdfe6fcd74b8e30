// The main component's connections for keeping the edit: the autosave that follows every change,
// the look for an autosaved edit at start, files opened from outside the page, and the undo keys.
import { useEffect, useRef } from "react";
import { importPath } from "./actions";
import { redo, undo } from "./history";
import { createAutosave, findAutosave } from "./persistence";
import type { Change, EditorState } from "./state";
import type { EditorWiring } from "./wiring";

type GetState = () => EditorState;
type Apply = (change: Change) => void;

/** Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo (Cmd on a Mac keyboard). */
export function undoKeyOf(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">,
) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  if (key === "y" && !event.shiftKey) return "redo";
  return null;
}

export function useKeeping(
  state: EditorState,
  wiring: EditorWiring,
  getState: GetState,
  apply: Apply,
) {
  const autosave = useRef<ReturnType<typeof createAutosave> | null>(null);
  useEffect(() => {
    const saver = createAutosave(wiring.host, wiring.documents, getState, apply);
    autosave.current = saver;
    return () => {
      // Whatever waits is written before the page goes.
      void saver.flush();
      saver.stop();
    };
  }, [wiring, getState, apply]);

  // Every change of state may be a change of the edit; the saver compares the text itself.
  useEffect(() => {
    autosave.current?.changed();
  }, [state]);

  // Closing the window: write what waits now rather than a moment later.
  useEffect(() => {
    const flush = () => void autosave.current?.flush();
    window.addEventListener("pagehide", flush);
    return () => window.removeEventListener("pagehide", flush);
  }, []);

  // Once the user is known to be signed in, look once for an edit kept by an earlier run.
  const signedIn = Boolean(state.session);
  const looked = useRef(false);
  useEffect(() => {
    if (!signedIn || looked.current) return;
    looked.current = true;
    void findAutosave(wiring.host, getState, apply);
  }, [signedIn, wiring, getState, apply]);

  // Files given on the command line or dropped on the window.
  useEffect(() => {
    const take = () =>
      void wiring.host
        .takeOpenedFiles()
        .then((paths) => {
          const last = paths[paths.length - 1];
          if (last) apply((s) => ({ ...s, pendingOpenPath: last, restoreOffer: null }));
        })
        .catch(() => undefined);
    take();
    return wiring.host.onFilesOpened(take);
  }, [wiring, apply]);

  const { pendingOpenPath } = state;
  useEffect(() => {
    if (!signedIn || pendingOpenPath === null) return;
    apply((s) => ({ ...s, pendingOpenPath: null }));
    void importPath(pendingOpenPath, wiring.host, getState, apply);
  }, [signedIn, pendingOpenPath, wiring, getState, apply]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const which = undoKeyOf(event);
      if (!which || !getState().media) return;
      event.preventDefault();
      apply(which === "undo" ? undo : redo);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [getState, apply]);
}
