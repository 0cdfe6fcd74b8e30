// Records exchanged with the edit core, with the key names the core reads and writes.

export type CaptionStyle = "none" | "clean" | "kinetic" | "glass_liquid";
export type RenderPreset = "youtube_16_9" | "shorts_9_16" | "tiktok_9_16" | "custom";
export type TransitionKind = "crossfade" | "wipe" | "slide";
export type RenderQuality = "1080p" | "4k" | "4k_hdr";

export interface TimeRange {
  mediaAssetId: string;
  startMs: number;
  endMs: number;
}

export interface CutStep {
  type: "cut";
  range: TimeRange;
}
export interface KeepStep {
  type: "keep";
  range: TimeRange;
}
export interface ZoomStep {
  type: "zoom";
  range: TimeRange;
  intensity: number;
}
export interface CaptionStep {
  type: "caption";
  range: TimeRange;
  style: CaptionStyle;
  /** Left out when the caption has no text (never null). */
  text?: string;
}
export interface GradeStep {
  type: "grade";
  range: TimeRange;
  /** A look name (see gradePresetNames); other names render with the default look. */
  lut: string;
}
export interface TransitionStep {
  type: "transition";
  /** Output time of the segment boundary, after cuts. */
  atMs: number;
  kind: TransitionKind;
  durationMs: number;
}

export type PlanStep = CutStep | KeepStep | ZoomStep | CaptionStep | GradeStep | TransitionStep;
export type PlanStepType = PlanStep["type"];

/**
 * A step as it may arrive from a service: any `type`, any keys. Every consumer selects steps
 * by `type` and skips the ones it does not know or that lack a key.
 */
export interface ForeignPlanStep {
  type: string;
  [key: string]: unknown;
}

export interface EditPlan {
  id: string;
  projectId: string;
  versionId: string;
  parentVersionId: string | null;
  steps: PlanStep[];
  renderPreset: RenderPreset;
  /** Not interpreted by the core. Other keys (such as a service's `modelUsed`) are ignored. */
  createdAt: string;
}

export interface PlanValidation {
  conforms: boolean;
  /** One line per broken rule, such as "steps[2].intensity must be from 1 to 3". */
  problems: string[];
}

export interface PacingRules {
  avgShotDurationSec: number;
  cutFrequency: number;
  silenceGapMs: number;
  zoomIntensity: number;
  brollDensity: number;
  captionStyle: CaptionStyle;
  energyCurve: number[];
}

export interface StyleTemplate {
  id: string;
  thumbnail: string;
  renderPreset: RenderPreset;
  rules: PacingRules;
}

export interface Segment {
  inStartMs: number;
  /** Absent: to the end of the source. */
  inEndMs?: number;
  outStartMs: number;
}

export interface Span {
  startMs: number;
  endMs: number;
}

export interface CaptionEvent {
  startMs: number;
  endMs: number;
  text: string;
  style: CaptionStyle;
}

export interface TransitionPoint {
  kind: TransitionKind;
  durationMs: number;
  atMs: number;
}

/** Boundary index (the end of segment i) to the transition placed there. */
export type TransitionMap = Record<string, TransitionPoint>;

export interface TranscriptWord {
  text: string;
  startMs: number;
  endMs: number;
}

export interface OutputSize {
  width: number;
  height: number;
}

export interface EncoderSettings {
  vcodec: string;
  crf: number;
  preset: string;
  pixFmt: string;
  extra: string[];
}

export interface RenderOptions {
  preset: RenderPreset;
  quality: RenderQuality;
  /** Frames per second; 30 when left out. */
  fps?: number;
  burnCaptions?: boolean;
  proxy?: boolean;
}

export interface RenderRequest {
  inputPath: string;
  outputPath: string;
  /** Only its steps are read. */
  plan: EditPlan;
  render: RenderOptions;
  sourceDurationSec?: number | null;
  sourceDimensions?: OutputSize | null;
  assPath?: string | null;
}

export interface SubtitleFile {
  path: string;
  content: string;
}

export interface CompiledRender {
  /** FFmpeg's arguments, without the program name. */
  args: string[];
  outputPath: string;
  /** Present when captions are burned in: write `content` to `path` before FFmpeg starts. */
  ass?: SubtitleFile;
}

export interface MediaInfo {
  durationSec: number;
  width: number;
  height: number;
  fps: number;
  hasAudio: boolean;
  videoCodec: string;
}

/** The values the editor offers, each list in display order. */
export interface OptionLists {
  renderPresets: RenderPreset[];
  renderQualities: RenderQuality[];
  captionStyles: CaptionStyle[];
  transitionKinds: TransitionKind[];
  looks: string[];
}
