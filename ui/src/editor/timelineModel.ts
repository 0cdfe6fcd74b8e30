// What the timeline and the edit preview show, computed from the same assembled plan the export
// renders: kept and cut stretches, marks, pending word cuts, and the order the preview plays.
// Pure functions over plain records; all times are source milliseconds unless named otherwise.
import { buildSegments } from "../core";
import type { EditPlan, PlanStep, Segment, TranscriptWord } from "../core/types";
import { buildPlan, type PlanInputs } from "./buildPlan";

export interface Stretch {
  startMs: number;
  endMs: number;
}

export type MarkKind = "zoom" | "caption" | "grade" | "transition";

export interface Mark extends Stretch {
  kind: MarkKind;
  /** The plan step behind the mark, for its label. */
  step: PlanStep;
}

/** One stretch the preview plays, in output order. */
export interface PlayStretch extends Stretch {
  outStartMs: number;
}

export interface TimelineModel {
  durationMs: number;
  /** The export's plan, with fixed ids (the timeline never needs fresh ones). */
  plan: EditPlan;
  /** What plays, in output order; overlapping keeps play twice, as in the export. */
  plays: PlayStretch[];
  /** Stretches of the source no segment plays, in source order. */
  cuts: Stretch[];
  /** Cuts of struck words not yet applied (they change the export only after "Apply"). */
  pending: Stretch[];
  /** An AI plan's own keep/cut layout, shown when applied word cuts take its place. */
  replacedAiCuts: Stretch[];
  marks: Mark[];
  trim: Stretch;
}

const FIXED_ID = () => "timeline";

function clip(stretch: Stretch, durationMs: number): Stretch {
  return {
    startMs: Math.max(0, Math.min(stretch.startMs, durationMs)),
    endMs: Math.max(0, Math.min(stretch.endMs, durationMs)),
  };
}

/** The stretches a segment list plays, each ending at the source's end when open. */
export function playStretches(segments: Segment[], durationMs: number): PlayStretch[] {
  return segments
    .map((segment) => ({
      ...clip({ startMs: segment.inStartMs, endMs: segment.inEndMs ?? durationMs }, durationMs),
      outStartMs: segment.outStartMs,
    }))
    .filter((stretch) => stretch.endMs > stretch.startMs);
}

/** The parts of 0…duration that no stretch covers, in source order. */
export function uncovered(stretches: Stretch[], durationMs: number): Stretch[] {
  const sorted = [...stretches].sort((a, b) => a.startMs - b.startMs);
  const gaps: Stretch[] = [];
  let cursor = 0;
  for (const stretch of sorted) {
    if (stretch.startMs > cursor) gaps.push({ startMs: cursor, endMs: stretch.startMs });
    cursor = Math.max(cursor, stretch.endMs);
  }
  if (cursor < durationMs) gaps.push({ startMs: cursor, endMs: durationMs });
  return gaps;
}

function sameStretches(a: Stretch[], b: Stretch[]): boolean {
  return (
    a.length === b.length && a.every((s, i) => s.startMs === b[i].startMs && s.endMs === b[i].endMs)
  );
}

function rangesOf(steps: PlanStep[]): Stretch[] {
  return steps.flatMap((step) =>
    step.type === "cut" || step.type === "keep"
      ? [{ startMs: step.range.startMs, endMs: step.range.endMs }]
      : [],
  );
}

export interface TimelineInputs extends PlanInputs {
  transcriptWords: TranscriptWord[] | null;
  deletedWords: ReadonlySet<number>;
}

/**
 * The timeline of the current edit. `mergeCuts` is the core's mergeTranscriptCuts: struck
 * words that differ from the applied cuts show as pending.
 */
export function buildTimeline(
  inputs: TimelineInputs,
  mergeCuts: (words: TranscriptWord[], deleted: number[], assetId: string) => PlanStep[],
): TimelineModel {
  const durationMs = Math.max(0, Math.round(inputs.media.durationSec * 1000));
  const plan = buildPlan(inputs, FIXED_ID);
  const plays = playStretches(buildSegments(plan, inputs.media.durationSec), durationMs);
  const cuts = uncovered(plays, durationMs);

  let pending: Stretch[] = [];
  if (inputs.transcriptWords && inputs.transcriptWords.length > 0) {
    const deleted = [...inputs.deletedWords].sort((a, b) => a - b);
    const struck = rangesOf(mergeCuts(inputs.transcriptWords, deleted, inputs.media.path));
    if (!sameStretches(struck, rangesOf(inputs.transcriptCuts))) pending = struck;
  }

  // Applied word cuts take the place of an AI plan's keeps and cuts: show what they replaced.
  let replacedAiCuts: Stretch[] = [];
  if (inputs.aiPlan && inputs.transcriptCuts.length > 0 && rangesOf(inputs.aiPlan.steps).length) {
    const aiOnly = buildSegments(
      { ...plan, steps: inputs.aiPlan.steps.filter((s) => s.type === "keep" || s.type === "cut") },
      inputs.media.durationSec,
    );
    replacedAiCuts = uncovered(playStretches(aiOnly, durationMs), durationMs);
  }

  const marks: Mark[] = [];
  for (const step of plan.steps) {
    if (step.type === "zoom" || step.type === "caption" || step.type === "grade") {
      marks.push({ kind: step.type, step, ...clip(step.range, durationMs) });
    } else if (step.type === "transition") {
      const at = outputToSource(plays, step.atMs);
      if (at !== null) marks.push({ kind: "transition", step, startMs: at, endMs: at });
    }
  }

  const trim = clip(
    { startMs: inputs.trimStartSec * 1000, endMs: inputs.trimEndSec * 1000 },
    durationMs,
  );
  return { durationMs, plan, plays, cuts, pending, replacedAiCuts, marks, trim };
}

/** Source time of an output time: a boundary maps to the end of the stretch before it. */
export function outputToSource(plays: PlayStretch[], outMs: number): number | null {
  for (const stretch of plays) {
    const length = stretch.endMs - stretch.startMs;
    if (outMs >= stretch.outStartMs && outMs <= stretch.outStartMs + length) {
      return stretch.startMs + (outMs - stretch.outStartMs);
    }
  }
  return null;
}

/** Where the preview goes next from source time `atMs` while playing stretch `index`. */
export interface PreviewStep {
  /** The stretch to play now, or -1 when the edit has ended. */
  index: number;
  /** Seek here first (null: keep playing from where the video is). */
  seekMs: number | null;
}

// Closer than this to a stretch's end counts as having reached it: the next frame is past it.
const END_SLACK_MS = 1;

/**
 * Follows the export's order: inside stretch `index` keep playing; at its end jump to the next
 * stretch's start. With no current stretch (index -1 or the playhead moved by hand) the
 * preview picks the first stretch that holds the playhead, else the next one after it.
 */
export function nextPreviewStep(plays: PlayStretch[], index: number, atMs: number): PreviewStep {
  const current = plays[index];
  if (current && atMs >= current.startMs - END_SLACK_MS && atMs < current.endMs - END_SLACK_MS) {
    return { index, seekMs: null };
  }
  if (current && atMs >= current.endMs - END_SLACK_MS && atMs < current.endMs + 250) {
    const next = plays[index + 1];
    return next ? { index: index + 1, seekMs: next.startMs } : { index: -1, seekMs: null };
  }
  const holding = plays.findIndex((s) => atMs >= s.startMs && atMs < s.endMs - END_SLACK_MS);
  if (holding >= 0) return { index: holding, seekMs: null };
  let after = -1;
  for (let i = 0; i < plays.length; i++) {
    if (plays[i].startMs >= atMs && (after < 0 || plays[i].startMs < plays[after].startMs)) {
      after = i;
    }
  }
  return after >= 0 ? { index: after, seekMs: plays[after].startMs } : { index: -1, seekMs: null };
}

/** The step of a type whose range holds `atMs` first in plan order (the export's rule). */
export function stepAt<T extends "zoom" | "grade" | "caption">(
  plan: EditPlan,
  type: T,
  atMs: number,
): Extract<PlanStep, { type: T }> | null {
  for (const step of plan.steps) {
    if (step.type === type && atMs >= step.range.startMs && atMs < step.range.endMs) {
      if (type === "caption" && (step as { style?: string }).style === "none") continue;
      return step as Extract<PlanStep, { type: T }>;
    }
  }
  return null;
}

/** Index of the word whose time holds `atMs`, or -1 (binary search over ordered words). */
export function wordAt(words: TranscriptWord[], atMs: number): number {
  let low = 0;
  let high = words.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (atMs < words[mid].startMs) high = mid - 1;
    else if (atMs >= words[mid].endMs) low = mid + 1;
    else return mid;
  }
  return -1;
}

/** The visible window of a timeline zoomed `zoom` times around `centerMs`. */
export function visibleWindow(durationMs: number, zoom: number, centerMs: number): Stretch {
  const span = durationMs / Math.max(1, zoom);
  const start = Math.min(Math.max(0, centerMs - span / 2), Math.max(0, durationMs - span));
  return { startMs: start, endMs: start + span };
}

/** Source time under a pointer at fraction `x` (0 left … 1 right) of a window. */
export function timeAtFraction(window: Stretch, x: number): number {
  const clamped = Math.max(0, Math.min(1, x));
  return window.startMs + clamped * (window.endMs - window.startMs);
}

/** The media time after stepping `frames` frames (negative: back) at `fps`, within the file. */
export function stepFrames(atSec: number, frames: number, fps: number, durationSec: number) {
  const rate = fps > 0 ? fps : 30;
  // Land in the middle of the target frame so rounding in the decoder cannot miss it.
  const frame = Math.floor(atSec * rate + 1e-6) + frames;
  return Math.max(0, Math.min(durationSec, (frame + 0.5) / rate));
}
