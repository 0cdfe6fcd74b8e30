// Undo and redo over the editing actions. The history keeps snapshots of the editable fields
// only: a transcript, a render or a busy flag is never undone, and a video change starts afresh.
import type { Change, EditorState } from "./state";

/** The fields an editing action may change, and so the fields undo puts back. */
export const EDIT_FIELDS = [
  "deletedWords",
  "transcriptCuts",
  "selectedTemplateId",
  "command",
  "aiPlan",
  "renderPreset",
  "quality",
  "trimStartSec",
  "trimEndSec",
  "zoomOn",
  "gradeOn",
  "lut",
  "captionText",
  "transitionKind",
  "transitionMs",
] as const;

export type EditSnapshot = Pick<EditorState, (typeof EDIT_FIELDS)[number]>;

export interface EditHistory {
  past: EditSnapshot[];
  future: EditSnapshot[];
  /** The group of the last recorded action; a following action of the same group joins it. */
  group: string | null;
}

export const emptyHistory: EditHistory = { past: [], future: [], group: null };

/** Enough for a long session; the oldest steps go first. */
export const HISTORY_LIMIT = 200;

export function snapshotOf(state: EditorState): EditSnapshot {
  const out: Partial<EditSnapshot> = {};
  for (const key of EDIT_FIELDS) (out as Record<string, unknown>)[key] = state[key];
  return out as EditSnapshot;
}

function sameEdit(a: EditorState, b: EditorState): boolean {
  return EDIT_FIELDS.every((key) => a[key] === b[key]);
}

/**
 * An editing action that can be undone. Consecutive actions of one `group` (the keystrokes of a
 * text box, the steps of a slider drag) are undone together.
 */
export function recorded(change: Change, group: string | null = null): Change {
  return (s) => {
    const next = change(s);
    if (sameEdit(s, next)) return next;
    const joins = group !== null && s.history.group === group;
    const past = joins ? s.history.past : [...s.history.past, snapshotOf(s)].slice(-HISTORY_LIMIT);
    return { ...next, history: { past, future: [], group } };
  };
}

export const undo: Change = (s) => {
  const { past, future } = s.history;
  if (past.length === 0) return s;
  return {
    ...s,
    ...past[past.length - 1],
    history: { past: past.slice(0, -1), future: [snapshotOf(s), ...future], group: null },
  };
};

export const redo: Change = (s) => {
  const { past, future } = s.history;
  if (future.length === 0) return s;
  return {
    ...s,
    ...future[0],
    history: { past: [...past, snapshotOf(s)], future: future.slice(1), group: null },
  };
};

export const canUndo = (s: EditorState) => s.history.past.length > 0;
export const canRedo = (s: EditorState) => s.history.future.length > 0;
