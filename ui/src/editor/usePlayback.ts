// React's view of the playhead: components that show the time re-render on their own as it
// moves, without re-rendering the whole editor.
import { useMemo, useSyncExternalStore } from "react";
import { useI18n } from "../i18n";
import { translations } from "../i18n/translations";
import { Playback, type PlaybackSnapshot } from "./playback";

export function usePlaybackState(playback: Playback): PlaybackSnapshot {
  return useSyncExternalStore(
    (listener) => playback.subscribe(listener),
    () => playback.snapshot(),
  );
}

/** One playhead for the life of the editor view. */
export function usePlaybackInstance(): Playback {
  return useMemo(() => new Playback(), []);
}

export type PlayerTexts = (typeof translations)["en"]["player"];

/** The player's texts in the current language. */
export function usePlayerTexts(): PlayerTexts {
  return translations[useI18n().locale].player;
}
