// Assembles the EditPlan of one export from the editor state: the AI plan or the manual
// controls, struck-out words in place of keep and cut steps, transitions at segment boundaries.
import { transitionsAtBoundaries } from "../core";
import type { EditPlan, PlanStep } from "../core/types";
import { roundHalfUp } from "./format";
import type { EditorState, LoadedMedia } from "./state";

/** The part of the editor state a plan is built from; a video must be loaded. */
export type PlanInputs = Pick<
  EditorState,
  | "projectId"
  | "aiPlan"
  | "renderPreset"
  | "trimStartSec"
  | "trimEndSec"
  | "zoomOn"
  | "gradeOn"
  | "lut"
  | "captionText"
  | "transitionKind"
  | "transitionMs"
  | "transcriptCuts"
> & { media: LoadedMedia };

const CAPTION_MAX_MS = 4000;
const ZOOM_INTENSITY = 1.3;

export function buildPlan(
  state: PlanInputs,
  newId: () => string = () => crypto.randomUUID(),
): EditPlan {
  const mediaAssetId = state.media.path;
  const startMs = roundHalfUp(state.trimStartSec * 1000);
  const endMs = roundHalfUp(state.trimEndSec * 1000);
  const range = (from: number, to: number) => ({ mediaAssetId, startMs: from, endMs: to });

  let steps: PlanStep[];
  if (state.aiPlan) {
    steps = [...state.aiPlan.steps];
  } else {
    steps = [{ type: "keep", range: range(startMs, endMs) }];
    if (state.zoomOn) {
      steps.push({ type: "zoom", range: range(startMs, endMs), intensity: ZOOM_INTENSITY });
    }
    if (state.gradeOn) steps.push({ type: "grade", range: range(startMs, endMs), lut: state.lut });
    const caption = state.captionText.trim();
    if (caption !== "") {
      steps.push({
        type: "caption",
        range: range(startMs, Math.min(endMs, startMs + CAPTION_MAX_MS)),
        style: "glass_liquid",
        text: caption,
      });
    }
  }

  if (state.transcriptCuts.length > 0) {
    steps = [
      ...state.transcriptCuts,
      ...steps.filter((step) => step.type !== "keep" && step.type !== "cut"),
    ];
  }

  const plan: EditPlan = {
    id: newId(),
    projectId: state.projectId ?? "desktop",
    versionId: newId(),
    parentVersionId: null,
    steps,
    renderPreset: state.renderPreset,
    createdAt: new Date(0).toISOString(),
  };

  if (state.transitionKind !== "none") {
    plan.steps.push(
      ...transitionsAtBoundaries(
        plan,
        state.media.durationSec,
        state.transitionKind,
        state.transitionMs,
      ),
    );
  }
  return plan;
}
