// The export action: save dialog, plan assembly, compilation in the core, and the start of the
// host's render job. The job's end arrives later through the render events.
import { compileRender } from "../core";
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
  runPlan(args: {
    args: string[];
    totalMs: number;
    assPath: string | null;
    assContent: string | null;
  }): Promise<unknown>;
}

/** The subtitle file sits beside the output: a final lower-case ".mp4" gives way to ".ass". */
export function subtitlePathFor(outputPath: string): string {
  const base = outputPath.endsWith(".mp4") ? outputPath.slice(0, -4) : outputPath;
  return `${base}.ass`;
}

/** Expected output length for the host's progress: the manual range, at least 1 ms. */
export function totalMsFor(trimStartSec: number, trimEndSec: number): number {
  return Math.max(1, roundHalfUp((trimEndSec - trimStartSec) * 1000));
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
  let compiled;
  try {
    const plan = buildPlan({ ...state, media });
    request = {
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
    compiled = compileRender(request);
  } catch (failure) {
    // The job never started; say why beside the export button instead of failing silently.
    apply(renderFailed(failureText(failure)));
    return;
  }
  const totalMs = totalMsFor(state.trimStartSec, state.trimEndSec);
  const ass = compiled.ass ?? null;

  apply(exportStarted(outputPath));
  try {
    await host.runPlan({
      args: compiled.args,
      totalMs,
      assPath: ass ? ass.path : null,
      assContent: ass ? ass.content : null,
    });
  } catch (failure) {
    apply(renderFailed(failureText(failure)));
  }
}
