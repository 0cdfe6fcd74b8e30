// Test helper: a plain store holding one EditorState, with the getState/apply pair the actions use.
import { type Change, type EditorState, initialEditorState } from "./state";

export function makeStore(overrides: Partial<EditorState> = {}) {
  let state: EditorState = { ...initialEditorState, ...overrides };
  return {
    getState: () => state,
    apply: (change: Change) => {
      state = change(state);
    },
  };
}

export const sampleMedia = {
  path: "D:\\media\\talk.mp4",
  durationSec: 20,
  width: 1920,
  height: 1080,
  fps: 30,
  hasAudio: true,
  videoCodec: "h264",
};
