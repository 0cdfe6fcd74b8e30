// The editor's option lists, in display order. The values come from the core, which owns them;
// the page adds only their labels.
import { optionLists } from "../core";
import type { RenderPreset, RenderQuality, TransitionKind } from "../core/types";
import type { I18n } from "../i18n";

const platformLabelKeys: Record<string, string> = {
  youtube_16_9: "platformYoutube",
  shorts_9_16: "platformShorts",
  tiktok_9_16: "platformTiktok",
};

/** The platforms a creator picks from (`custom`, the source's own size, is not offered). */
export function platformOptions(t: I18n["t"]): { value: RenderPreset; label: string }[] {
  return optionLists()
    .renderPresets.filter((preset) => preset in platformLabelKeys)
    .map((value) => ({ value, label: t(platformLabelKeys[value]) }));
}

/** The label of a platform, or the raw preset id when the list has none (`custom`). */
export function platformLabel(t: I18n["t"], preset: string): string {
  const key = platformLabelKeys[preset];
  return key === undefined ? preset : t(key);
}

// Fixed labels, the same in both languages.
const qualityLabels: Record<RenderQuality, string> = {
  "1080p": "1080p",
  "4k": "4K",
  "4k_hdr": "4K HDR",
};

export function qualityOptions(): { value: RenderQuality; label: string }[] {
  return optionLists().renderQualities.map((value) => ({ value, label: qualityLabels[value] }));
}

export function lutIds(): string[] {
  return optionLists().looks;
}

export function transitionKindIds(): TransitionKind[] {
  return optionLists().transitionKinds;
}
