// The editor's option lists, in display order.
import type { I18n } from "../i18n";

export const platformOptionIds = ["youtube_16_9", "shorts_9_16", "tiktok_9_16"] as const;
const platformLabelKeys: Record<string, string> = {
  youtube_16_9: "platformYoutube",
  shorts_9_16: "platformShorts",
  tiktok_9_16: "platformTiktok",
};

export function platformOptions(t: I18n["t"]) {
  return platformOptionIds.map((value) => ({ value, label: t(platformLabelKeys[value]) }));
}

/** The label of a platform, or the raw preset id when the list has none (`custom`). */
export function platformLabel(t: I18n["t"], preset: string): string {
  const key = platformLabelKeys[preset];
  return key === undefined ? preset : t(key);
}

// Fixed labels, the same in both languages.
export const qualityOptions = [
  { value: "1080p", label: "1080p" },
  { value: "4k", label: "4K" },
  { value: "4k_hdr", label: "4K HDR" },
] as const;

export const lutIds = ["cinematic", "vintage", "vibrant", "noir", "warm", "cool"] as const;

export const transitionKindIds = ["crossfade", "wipe", "slide"] as const;
