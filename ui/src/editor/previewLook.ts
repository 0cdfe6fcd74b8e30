// How the picture of the edit is approximated in the page: the part of the source the output
// frame keeps, the look as a CSS filter, and the caption's type size. The export's own filters
// stay the reference; these follow them closely enough to judge the edit by eye.
import type { CaptionStyle, OutputSize } from "../core/types";

/** A rectangle as fractions of the source picture (0…1). */
export interface FrameRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The part of a source the output keeps: the export crops the zoom from the centre, then
 * scales to cover the output frame and crops what sticks out, also from the centre.
 */
export function keptFrame(source: OutputSize, output: OutputSize, zoom = 1): FrameRect {
  const z = zoom > 1 ? zoom : 1;
  if (source.width <= 0 || source.height <= 0 || output.width <= 0 || output.height <= 0) {
    return { x: 0, y: 0, width: 1, height: 1 };
  }
  const sourceAspect = source.width / source.height;
  const outputAspect = output.width / output.height;
  let width = 1;
  let height = 1;
  if (outputAspect < sourceAspect) width = outputAspect / sourceAspect;
  else height = sourceAspect / outputAspect;
  width /= z;
  height /= z;
  return { x: (1 - width) / 2, y: (1 - height) / 2, width, height };
}

// CSS stand-ins for the grade presets' FFmpeg chains (contrast, saturation, brightness and a
// colour cast); unknown names render with the default look, as in the export.
const LOOK_FILTERS: Record<string, string> = {
  cinematic: "contrast(1.08) saturate(1.05) brightness(1.01) sepia(0.08) hue-rotate(-8deg)",
  vintage: "contrast(0.92) saturate(0.78) brightness(1.02) sepia(0.3)",
  vibrant: "contrast(1.15) saturate(1.55) brightness(1.02)",
  noir: "grayscale(1) contrast(1.35) brightness(0.98)",
  warm: "sepia(0.22) saturate(1.1) hue-rotate(-6deg)",
  cool: "saturate(0.95) hue-rotate(12deg) brightness(1.01)",
};

export function lookFilter(lut: string | null | undefined): string {
  if (lut === null || lut === undefined) return "none";
  return LOOK_FILTERS[lut] ?? LOOK_FILTERS.cinematic;
}

/** The caption's type size as a fraction of the frame height, as the subtitle writer sets it. */
export function captionSizeFraction(style: CaptionStyle | string): number {
  return style === "kinetic" ? 0.06 : 0.052;
}

/** Media time as m:ss.t (h:mm:ss.t past an hour), always with Western digits. */
export function clockText(seconds: number): string {
  const tenths = Math.max(0, Math.floor(seconds * 10 + 1e-6));
  const hours = Math.floor(tenths / 36000);
  const minutes = Math.floor((tenths % 36000) / 600);
  const secs = Math.floor((tenths % 600) / 10);
  const tail = `${String(secs).padStart(2, "0")}.${tenths % 10}`;
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, "0")}:${tail}` : `${minutes}:${tail}`;
}
