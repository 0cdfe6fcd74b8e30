// The edit core (C++ compiled to WebAssembly) as plain typed functions. Call `await
// initCore()` once; every other function is synchronous, takes and returns plain objects and
// throws an Error carrying the core's message when the core refuses its input.
import createCrovinCore, { type CrovinCoreModule } from "./generated/crovin_core.mjs";
import type {
  CaptionEvent,
  CompiledRender,
  EditPlan,
  EncoderSettings,
  MediaInfo,
  OptionLists,
  OutputSize,
  PlanStep,
  PlanValidation,
  RenderQuality,
  RenderRequest,
  Segment,
  Span,
  StyleTemplate,
  TranscriptWord,
  TransitionKind,
  TransitionMap,
  TransitionStep,
} from "./types";

export type * from "./types";

let core: CrovinCoreModule | null = null;
let loading: Promise<void> | null = null;

interface NodeLike {
  process?: { versions?: { node?: string } };
}

function runsInNode(): boolean {
  return typeof (globalThis as NodeLike).process?.versions?.node === "string";
}

async function loadModule(): Promise<CrovinCoreModule> {
  if (runsInNode()) {
    // Node (Vitest, scripts) has no fetch for file URLs: hand the module its bytes.
    const fsModule = "node:fs/promises";
    const fs = (await import(/* @vite-ignore */ fsModule)) as {
      readFile(path: URL): Promise<Uint8Array>;
    };
    // The base is taken apart from `new URL` so Vite leaves this line alone: under a DOM test
    // environment it would turn the file URL into a dev-server address.
    const here = import.meta.url;
    const wasmBinary = await fs.readFile(new URL("./generated/crovin_core.wasm", here));
    return createCrovinCore({ wasmBinary });
  }
  // In the page the module finds its .wasm beside itself (Vite emits it as an asset).
  return createCrovinCore();
}

/** Loads the module once; later calls return the same promise. */
export function initCore(): Promise<void> {
  if (!loading) {
    loading = loadModule().then(
      (module) => {
        core = module;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

export function isCoreReady(): boolean {
  return core !== null;
}

function requireCore(): CrovinCoreModule {
  if (!core) throw new Error("core not loaded: await initCore() first");
  return core;
}

function toHeap(module: CrovinCoreModule, text: string): number {
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  module.stringToUTF8(text, pointer, size);
  return pointer;
}

/**
 * Runs one core operation on JSON text and returns the core's envelope text,
 * {"ok":true,"value":...} or {"ok":false,"error":"..."}, exactly as the native core writes it.
 */
export function invokeCoreRaw(operation: string, argumentsJson: string): string {
  const module = requireCore();
  const name = toHeap(module, operation);
  const args = toHeap(module, argumentsJson);
  try {
    const result = module._crovin_invoke(name, args);
    try {
      return module.UTF8ToString(result);
    } finally {
      module._crovin_release(result);
    }
  } finally {
    module._free(name);
    module._free(args);
  }
}

type Envelope<T> = { ok: true; value: T } | { ok: false; error: string };

function invoke<T>(operation: string, args: unknown): T {
  const envelope = JSON.parse(invokeCoreRaw(operation, JSON.stringify(args ?? {}))) as Envelope<T>;
  if (!envelope.ok) throw new Error(envelope.error);
  return envelope.value;
}

/** The FFmpeg arguments and subtitle document for one export. */
export function compileRender(request: RenderRequest): CompiledRender {
  return invoke<CompiledRender>("compileRender", request);
}

/** compileRender on JSON text, returning the CompiledRender JSON text byte for byte. */
export function compileRenderJson(requestJson: string): string {
  const envelope = invokeCoreRaw("compileRender", requestJson);
  const prefix = '{"ok":true,"value":';
  if (!envelope.startsWith(prefix))
    throw new Error((JSON.parse(envelope) as { error: string }).error);
  return envelope.slice(prefix.length, -1);
}

/** FFprobe's JSON report text as a MediaInfo; throws with the JSON reader's message. */
export function parseProbeResult(reportText: string): MediaInfo {
  return invoke<MediaInfo>("parseProbeResult", { report: reportText });
}

export function parseFrameRate(rate: string | null | undefined): number {
  return invoke<number>("parseFrameRate", { rate: rate ?? null });
}

export function buildSegments(plan: EditPlan, sourceDurationSec?: number | null): Segment[] {
  return invoke<Segment[]>("buildSegments", { plan, sourceDurationSec: sourceDurationSec ?? null });
}

export function complementCuts(cuts: Span[], lengthMs: number): Span[] {
  return invoke<Span[]>("complementCuts", { cuts, lengthMs });
}

export function mapCaptions(plan: EditPlan, segments: Segment[]): CaptionEvent[] {
  return invoke<CaptionEvent[]>("mapCaptions", { plan, segments });
}

export function placeTransitions(plan: EditPlan, segments: Segment[]): TransitionMap {
  return invoke<TransitionMap>("placeTransitions", { plan, segments });
}

/** One transition step of the kind and length on every boundary between the plan's segments. */
export function transitionsAtBoundaries(
  plan: EditPlan,
  sourceDurationSec: number | null | undefined,
  kind: TransitionKind,
  durationMs: number,
): TransitionStep[] {
  return invoke<TransitionStep[]>("transitionsAtBoundaries", {
    plan,
    sourceDurationSec: sourceDurationSec ?? null,
    kind,
    durationMs,
  });
}

let options: OptionLists | null = null;
/** The platforms, qualities, caption styles, transition kinds and looks the core knows. */
export function optionLists(): OptionLists {
  options ??= invoke<OptionLists>("optionLists", {});
  return structuredClone(options);
}

/** Struck-out transcript words as `cut` steps, one per run of consecutive deleted words. */
export function mergeTranscriptCuts(
  words: TranscriptWord[],
  deletedIndices: Iterable<number>,
  mediaAssetId: string,
): PlanStep[] {
  return invoke<PlanStep[]>("mergeTranscriptCuts", {
    words,
    deletedIndices: [...deletedIndices],
    mediaAssetId,
  });
}

/** Checks a plan (any value) against every rule of the plan model. */
export function validatePlan(plan: unknown): PlanValidation {
  return invoke<PlanValidation>("validatePlan", { plan });
}

let templates: StyleTemplate[] | null = null;
/** The four built-in style templates, in display order. */
export function styleTemplates(): StyleTemplate[] {
  templates ??= invoke<StyleTemplate[]>("styleTemplates", {});
  return templates.map((template) => structuredClone(template));
}

/** The colour looks in the order the editor offers them; the first is the default. */
export function gradePresetNames(): string[] {
  return invoke<string[]>("gradePresetNames", {});
}

export function gradeFilterChain(name?: string | null): string {
  return invoke<string>("gradeFilterChain", { name: name ?? null });
}

export function computeOutputSize(
  preset: string,
  quality: string,
  sourceSize?: OutputSize | null,
): OutputSize {
  return invoke<OutputSize>("computeOutputSize", {
    preset,
    quality,
    sourceSize: sourceSize ?? null,
  });
}

export function encoderSettingsFor(
  quality: RenderQuality | string,
  proxy = false,
): EncoderSettings {
  return invoke<EncoderSettings>("encoderSettingsFor", { quality, proxy });
}

export function buildSubtitleDocument(events: CaptionEvent[], size: OutputSize): string {
  return invoke<string>("buildSubtitleDocument", { events, size });
}

export function formatSeconds(ms: number): string {
  return invoke<string>("formatSeconds", { ms });
}
