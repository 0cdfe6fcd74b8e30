// The editor's keyboard: which key does what, and the changes the keys make to the editor state.
import type { Change } from "./state";

export type KeyAction =
  | "toggle"
  | "back"
  | "stop"
  | "forward"
  | "framePrevious"
  | "frameNext"
  | "trimStart"
  | "trimEnd"
  | "strike"
  | "help"
  | "closeHelp";

const KEYS: Record<string, KeyAction> = {
  " ": "toggle",
  j: "back",
  k: "stop",
  l: "forward",
  ArrowLeft: "framePrevious",
  ArrowRight: "frameNext",
  i: "trimStart",
  o: "trimEnd",
  Delete: "strike",
  Backspace: "strike",
  "?": "help",
  Escape: "closeHelp",
};

/** The action of a key press, or null when the key is not the editor's. */
export function keyAction(event: {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}): KeyAction | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return KEYS[key] ?? null;
}

/** Typing in a text field, or working a control that uses the key itself, keeps the key. */
export function keyBelongsToTarget(target: EventTarget | null, key: string): boolean {
  if (!target || typeof (target as Element).closest !== "function") return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") return true;
  if (element.getAttribute("role") === "slider" && key.startsWith("Arrow")) return true;
  return false;
}

/** Delete on selected words strikes them (it never un-strikes, unlike pressing a chip). */
export const strikeWords =
  (indices: number[]): Change =>
  (s) => {
    if (indices.length === 0) return s;
    const deleted = new Set(s.deletedWords);
    for (const index of indices) deleted.add(index);
    return { ...s, deletedWords: deleted };
  };

/** The keys the help overlay lists, with the key caps shown for each. */
export const KEY_HELP: { keys: string[]; text: string }[] = [
  { keys: ["Space"], text: "keyPlayPause" },
  { keys: ["J", "K", "L"], text: "keyShuttle" },
  { keys: ["←", "→"], text: "keyFrame" },
  { keys: ["I", "O"], text: "keyTrim" },
  { keys: ["Delete"], text: "keyStrike" },
  { keys: ["?"], text: "keyHelp" },
];
