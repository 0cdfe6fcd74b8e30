// The export action: save dialog, plan assembly, and the start of the host's render engine on
// the render request (the host plans the job from it in the same core). The job's end arrives
// later through the render events.
import type { RenderRequest } from "../core/types";
import { buildPlan } from "./buildPlan";
import { failureText } from "../bridge";
import { roundHalfUp } from "./format";
import { type Change, type EditorState, exportStarted, renderFailed } from "./state";

export interface ExportHost {
  saveDialog(options: {
    defaultPath: string;
    filters: { name: string; extensions: string[] }[];
  }): Promise<string | null>;
  renderRequest(args: { request: RenderRequest }): Promise<unknown>;
}

/** The subtitle file sits beside the output: a final lower-case ".mp4" gives way to ".ass". */
export function subtitlePathFor(outputPath: string): string {
  const base = outputPath.endsWith(".mp4") ? outputPath.slice(0, -4) : outputPath;
  return `${base}.ass`;
}

/**
 * Expected output length for `run_plan`'s progress: the manual range, at least 1 ms. The
 * engine behind `render_request` measures progress against its own planned length.
 */
export function totalMsFor(trimStartSec: number, trimEndSec: number): number {
  return Math.max(1, roundHalfUp((trimEndSec - trimStartSec) * 1000));
}

/** The render request of the edit as it stands: what the export renders (and its preview). */
export function renderRequestFor(
  state: EditorState & { media: NonNullable<EditorState["media"]> },
  outputPath: string,
): RenderRequest {
  const { media } = state;
  const plan = buildPlan(state);
  return {
    inputPath: media.path,
    outputPath,
    plan,
    render: {
      preset: state.renderPreset,
      quality: state.quality,
      burnCaptions: plan.steps.some((step) => step.type === "caption"),
    },
    sourceDurationSec: media.durationSec,
    sourceDimensions: { width: media.width, height: media.height },
    assPath: subtitlePathFor(outputPath),
  };
}

export async function exportVideo(
  host: ExportHost,
  getState: () => EditorState,
  apply: (change: Change) => void,
): Promise<void> {
  const before = getState();
  if (!before.media) return;
  const outputPath = await host.saveDialog({
    defaultPath: "crovin-export.mp4",
    filters: [{ name: "Video", extensions: ["mp4"] }],
  });
  if (typeof outputPath !== "string" || outputPath === "") return;

  // Read the state again: the dialog may have been open for a while.
  const state = getState();
  const media = state.media;
  if (!media) return;
  let request: RenderRequest;
  try {
    request = renderRequestFor({ ...state, media }, outputPath);
  } catch (failure) {
    // The job never started; say why beside the export button instead of failing silently.
    apply(renderFailed(failureText(failure)));
    return;
  }

  apply(exportStarted(outputPath));
  try {
    await host.renderRequest({ request });
  } catch (failure) {
    apply(renderFailed(failureText(failure)));
  }
}
