// The player, the timeline and the list of what the export makes, with the editor's keyboard.
// They read the same assembled plan as the export, so what they show is what gets rendered.
import {
  type ComponentProps,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { mergeTranscriptCuts } from "../core";
import { failureText } from "../bridge";
import { useI18n } from "../i18n";
import type { RenderRequest } from "../core/types";
import {
  cardStyle,
  dangerTextStyle,
  mutedTextStyle,
  planRowStyle,
  secondaryButtonStyle,
} from "../theme";
import { renderRequestFor } from "./exportVideo";
import { KEY_HELP, keyAction, keyBelongsToTarget, strikeWords } from "./editorKeys";
import { oneDecimal } from "./format";
import type { Playback } from "./playback";
import { PlayerCard, type ProxyState } from "./PlayerCard";
import { type Change, type EditorState, setTrimEnd, setTrimStart } from "./state";
import { type MediaOverview, Timeline } from "./Timeline";
import { buildTimeline, stepFrames, type TimelineModel, wordAt } from "./timelineModel";
import { TranscriptCard } from "./TranscriptCard";
import { type PlayerTexts, usePlayerTexts } from "./usePlayback";

/** What the player needs of the host. */
export interface MediaHost {
  /** The address the page plays a file from; refused for a file the user did not open. */
  mediaUrl(path: string): Promise<string>;
  /** The first frame as a picture, to show before the web view has decoded one. */
  poster?(path: string): Promise<string>;
  /** Thumbnails and waveform of the whole file, when the host can make them. */
  overview?(path: string, durationSec: number): Promise<MediaOverview>;
  /**
   * Makes a copy the web view can play of a file it cannot (kept by the host, so asking again
   * is instant): the copy's address, or null when cancelled.
   */
  makeProxy?(
    path: string,
    durationSec: number,
    onPercent: (percent: number) => void,
  ): Promise<string | null>;
  cancelProxy?(path: string): Promise<void>;
  /**
   * Renders a few seconds of the export's request around `atMs` through the export's own
   * engine, small: the address of the rendered file.
   */
  renderPreview?(
    request: RenderRequest,
    atMs: number,
    onPercent: (percent: number) => void,
  ): Promise<string>;
  cancelPreview?(): Promise<void>;
}

/** Where the rendered preview stands. */
export type RenderedPreview =
  | { kind: "idle" }
  | { kind: "rendering"; percent: number }
  | { kind: "ready"; url: string }
  | { kind: "failed"; error: string };

/**
 * "Render a preview": the exact picture of a few seconds around the playhead, rendered by the
 * host as the export would be. Only the newest request counts; leaving the file drops it.
 */
function useRenderedPreview(
  host: MediaHost,
  state: EditorState & { media: NonNullable<EditorState["media"]> },
  playback: Playback,
) {
  const [preview, setPreview] = useState<RenderedPreview>({ kind: "idle" });
  const latest = useRef(0);
  const path = state.media.path;
  useEffect(() => {
    latest.current++;
    setPreview({ kind: "idle" });
  }, [path]);
  const stateRef = useRef(state);
  stateRef.current = state;

  const start = () => {
    if (!host.renderPreview) return;
    const ticket = ++latest.current;
    const update = (next: RenderedPreview) => {
      if (latest.current === ticket) setPreview(next);
    };
    playback.pause();
    update({ kind: "rendering", percent: 0 });
    let request: RenderRequest;
    try {
      // The host names the file; the export's own request is the rest.
      request = renderRequestFor(stateRef.current, "preview.mp4");
    } catch (failure) {
      update({ kind: "failed", error: failureText(failure) });
      return;
    }
    host
      .renderPreview(request, playback.snapshot().timeMs, (percent) =>
        update({ kind: "rendering", percent }),
      )
      .then(
        (url) => update({ kind: "ready", url }),
        (failure) => update({ kind: "failed", error: failureText(failure) }),
      );
  };
  const cancel = () => {
    latest.current++;
    setPreview({ kind: "idle" });
    void host.cancelPreview?.().catch(() => undefined);
  };
  const close = () => {
    latest.current++;
    setPreview({ kind: "idle" });
  };
  return { preview, canRender: host.renderPreview !== undefined, start, cancel, close };
}

const NO_OVERVIEW: MediaOverview = { thumbnails: null, waveform: null };
const NO_PROXY: ProxyState = { kind: "none" };

/**
 * The playable copy of `path`, made when the player reports that it cannot play the file (or on
 * request after a cancel). The export still reads the original; only the player swaps sources.
 */
function useProxy(host: MediaHost, path: string, durationSec: number) {
  const [state, setState] = useState<{ path: string; proxy: ProxyState; url: string | null }>({
    path,
    proxy: NO_PROXY,
    url: null,
  });
  const current = state.path === path ? state : { path, proxy: NO_PROXY, url: null };
  const live = useRef(path);
  useEffect(() => {
    live.current = path;
    return () => {
      // Leaving the file ends the copy being made of it.
      void host.cancelProxy?.(path).catch(() => undefined);
    };
  }, [host, path]);

  const make = useCallback(() => {
    if (!host.makeProxy) return;
    const update = (proxy: ProxyState, url: string | null = null) => {
      if (live.current === path) setState({ path, proxy, url });
    };
    update({ kind: "making", percent: 0 });
    host
      .makeProxy(path, durationSec, (percent) => update({ kind: "making", percent }))
      .then(
        (url) => (url ? update({ kind: "ready" }, url) : update({ kind: "cancelled" })),
        (failure) => update({ kind: "failed", error: failureText(failure) }),
      );
  }, [host, path, durationSec]);

  const onUnplayable = useCallback(() => {
    // The copy itself failing to play is not a reason to make it again.
    if (current.proxy.kind === "none") make();
  }, [current.proxy.kind, make]);

  return {
    proxy: current.proxy,
    proxyUrl: current.url,
    canMakeProxy: host.makeProxy !== undefined,
    makeProxy: make,
    cancelProxy: () => void host.cancelProxy?.(path).catch(() => undefined),
    onUnplayable,
  };
}

function useMediaSource(host: MediaHost, path: string, durationSec: number) {
  const [source, setSource] = useState<{ path: string; url: string | null; error: string | null }>({
    path: "",
    url: null,
    error: null,
  });
  const [overview, setOverview] = useState<MediaOverview>(NO_OVERVIEW);
  const [poster, setPoster] = useState<{ path: string; image: string } | null>(null);
  useEffect(() => {
    let live = true;
    setSource({ path, url: null, error: null });
    setOverview(NO_OVERVIEW);
    host.mediaUrl(path).then(
      (url) => live && setSource({ path, url, error: null }),
      (failure) => live && setSource({ path, url: null, error: failureText(failure) }),
    );
    const makeOverview = () => {
      if (!live) return;
      host.overview?.(path, durationSec).then(
        (made) => live && setOverview(made),
        () => {
          // The timeline works without pictures and sound; nothing to tell the user.
        },
      );
    };
    // The first frame comes first: the whole-file pass for the timeline would compete with it
    // (and with the web view's own start) for the processor.
    if (host.poster) {
      host.poster(path).then((image) => {
        if (live) setPoster({ path, image });
        makeOverview();
      }, makeOverview);
    } else {
      makeOverview();
    }
    return () => {
      live = false;
    };
  }, [host, path, durationSec]);
  return {
    url: source.path === path ? source.url : null,
    error: source.error,
    overview,
    poster: poster?.path === path ? poster.image : null,
  };
}

export function EditorStage({
  state,
  apply,
  playback,
  host,
}: {
  state: EditorState & { media: NonNullable<EditorState["media"]> };
  /** An editing action; one `group` (a trim handle's drag) is undone as one step. */
  apply: (change: Change, group?: string) => void;
  playback: Playback;
  host: MediaHost;
}) {
  const texts = usePlayerTexts();
  const { media } = state;
  const { url, error, overview, poster } = useMediaSource(host, media.path, media.durationSec);
  const proxy = useProxy(host, media.path, media.durationSec);
  const rendered = useRenderedPreview(host, state, playback);
  const [helpOpen, setHelpOpen] = useState(false);

  const timeline = useMemo(
    () => buildTimeline(state, mergeTranscriptCuts),
    // Every input of the assembled plan, and the transcript for pending cuts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      state.media,
      state.aiPlan,
      state.renderPreset,
      state.trimStartSec,
      state.trimEndSec,
      state.zoomOn,
      state.gradeOn,
      state.lut,
      state.captionText,
      state.transitionKind,
      state.transitionMs,
      state.transcriptCuts,
      state.transcriptWords,
      state.deletedWords,
      state.projectId,
    ],
  );
  useEffect(() => playback.setStretches(timeline.plays), [playback, timeline.plays]);

  // The editor's keys work anywhere on the page except in text fields.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = keyAction(event);
      if (!action || keyBelongsToTarget(event.target, event.key)) return;
      event.preventDefault();
      const seconds = Math.round(playback.snapshot().timeMs / 100) / 10;
      switch (action) {
        case "toggle":
          playback.toggle();
          break;
        case "back":
          playback.shuttle(-1);
          break;
        case "stop":
          playback.pause();
          break;
        case "forward":
          playback.shuttle(1);
          break;
        case "framePrevious":
        case "frameNext": {
          playback.pause();
          const at = playback.snapshot().timeMs / 1000;
          const frames = action === "frameNext" ? 1 : -1;
          playback.seek(stepFrames(at, frames, media.fps, media.durationSec) * 1000);
          break;
        }
        case "trimStart":
          apply(setTrimStart(seconds), "trimStart");
          break;
        case "trimEnd":
          apply(setTrimEnd(seconds), "trimEnd");
          break;
        case "strike":
          apply(strikeWords(selectedWords(state.transcriptWords, playback)));
          break;
        case "help":
          setHelpOpen((open) => !open);
          break;
        case "closeHelp":
          setHelpOpen(false);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [playback, apply, media, state.transcriptWords]);

  return (
    <>
      <PlayerCard
        media={media}
        mediaUrl={proxy.proxyUrl ?? url}
        mediaError={error}
        poster={poster}
        proxy={proxy}
        renderedPreview={rendered.preview.kind === "ready" ? rendered.preview.url : null}
        onCloseRenderedPreview={rendered.close}
        extraControls={
          rendered.canRender && (
            <RenderPreviewControls
              preview={rendered.preview}
              texts={texts}
              onRender={rendered.start}
              onCancel={rendered.cancel}
            />
          )
        }
        timeline={timeline}
        renderPreset={state.renderPreset}
        quality={state.quality}
        playback={playback}
        texts={texts}
        onShowHelp={() => setHelpOpen(true)}
      />
      <Timeline
        timeline={timeline}
        overview={overview}
        playback={playback}
        texts={texts}
        onTrimStart={(seconds) => apply(setTrimStart(seconds), "trimStart")}
        onTrimEnd={(seconds) => apply(setTrimEnd(seconds), "trimEnd")}
      />
      <PlanSteps timeline={timeline} texts={texts} playback={playback} />
      {helpOpen && <KeyboardHelp texts={texts} onClose={() => setHelpOpen(false)} />}
    </>
  );
}

function RenderPreviewControls({
  preview,
  texts,
  onRender,
  onCancel,
}: {
  preview: RenderedPreview;
  texts: PlayerTexts;
  onRender: () => void;
  onCancel: () => void;
}) {
  const i18n = useI18n();
  if (preview.kind === "rendering") {
    return (
      <span
        data-testid="preview-rendering"
        role="status"
        style={{ display: "flex", alignItems: "center", gap: 8, fontSize: 12.5 }}
      >
        {texts.renderingPreview}
        <span
          dir="ltr"
          style={{ fontVariantNumeric: "tabular-nums" }}
        >{`${preview.percent}%`}</span>
        <button
          type="button"
          data-testid="cancel-preview"
          style={secondaryButtonStyle}
          onClick={onCancel}
        >
          {i18n.t("cancel")}
        </button>
      </span>
    );
  }
  return (
    <>
      {preview.kind === "failed" && (
        <span
          role="alert"
          data-testid="preview-error"
          style={{ ...dangerTextStyle, fontSize: 12.5 }}
        >
          {preview.error}
        </span>
      )}
      <button
        type="button"
        data-testid="render-preview"
        style={secondaryButtonStyle}
        onClick={onRender}
      >
        {texts.renderPreview}
      </button>
    </>
  );
}

/** Words in the page's text selection, else the word under the playhead. */
function selectedWords(words: EditorState["transcriptWords"], playback: Playback): number[] {
  if (!words || words.length === 0) return [];
  const chips = document.querySelectorAll('[data-testid="word-chips"] > button');
  const selection = window.getSelection?.();
  const picked: number[] = [];
  if (selection && !selection.isCollapsed) {
    chips.forEach((chip, index) => {
      if (selection.containsNode(chip, true)) picked.push(index);
    });
  }
  if (picked.length > 0) return picked;
  const index = wordAt(words, playback.snapshot().timeMs);
  return index >= 0 ? [index] : [];
}

/** Each step of the plan the export renders, with its time range. */
function PlanSteps({
  timeline,
  texts,
  playback,
}: {
  timeline: TimelineModel;
  texts: PlayerTexts;
  playback: Playback;
}) {
  const i18n = useI18n();
  const s = i18n.t("secondsShort");
  const range = (startMs: number, endMs: number) =>
    `${oneDecimal(startMs / 1000)}${s} – ${oneDecimal(endMs / 1000)}${s}`;
  return (
    <section data-testid="plan-steps" style={{ ...cardStyle, padding: 16 }}>
      <div style={{ fontSize: 12.5, fontWeight: 600, marginBottom: 8, ...mutedTextStyle }}>
        {texts.planSteps}
      </div>
      {timeline.replacedAiCuts.length > 0 && (
        <p data-testid="ai-cuts-replaced" style={{ fontSize: 12.5, margin: "0 0 8px" }}>
          {texts.aiCutsReplaced}
        </p>
      )}
      <div style={{ maxHeight: 168, overflowY: "auto", display: "grid", gap: 4 }}>
        {timeline.plan.steps.map((step, index) => {
          const seekTo =
            step.type === "transition"
              ? timeline.marks.find((m) => m.step === step)?.startMs
              : step.range.startMs;
          return (
            <button
              key={index}
              type="button"
              data-testid="plan-step"
              style={{ ...planRowStyle, border: "none", textAlign: "start", cursor: "pointer" }}
              onClick={() => seekTo !== undefined && playback.seek(seekTo)}
            >
              <b>{i18n.stepTypeLabel(step.type)}</b>
              {" · "}
              <span dir="ltr">
                {step.type === "transition"
                  ? `${oneDecimal(step.atMs / 1000)}${s}`
                  : range(step.range.startMs, step.range.endMs)}
              </span>
              {step.type === "grade" && ` · ${i18n.lutLabel(step.lut)}`}
              {step.type === "transition" && ` · ${i18n.transitionKindLabel(step.kind)}`}
              {step.type === "caption" && step.text ? ` · "${step.text}"` : ""}
            </button>
          );
        })}
      </div>
    </section>
  );
}

function KeyboardHelp({ texts, onClose }: { texts: PlayerTexts; onClose: () => void }) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={texts.keyboardHelp}
      data-testid="keyboard-help"
      style={{
        position: "fixed",
        inset: 0,
        background: "rgba(23,21,33,0.45)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        zIndex: 10,
      }}
      onClick={onClose}
    >
      <div
        style={{ ...cardStyle, width: 420, marginBottom: 0 }}
        onClick={(event) => event.stopPropagation()}
      >
        <h2 style={{ fontSize: 15, margin: "0 0 14px" }}>{texts.keyboardHelp}</h2>
        <dl
          style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "8px 16px", margin: 0 }}
        >
          {KEY_HELP.map((entry) => (
            <div key={entry.text} style={{ display: "contents" }}>
              <dt dir="ltr" style={{ display: "flex", gap: 4 }}>
                {entry.keys.map((key) => (
                  <kbd key={key} style={kbdStyle}>
                    {key}
                  </kbd>
                ))}
              </dt>
              <dd style={{ margin: 0, fontSize: 13 }}>{texts[entry.text as keyof PlayerTexts]}</dd>
            </div>
          ))}
        </dl>
        <button
          type="button"
          style={{ ...planRowStyle, border: "none", marginTop: 16, cursor: "pointer" }}
          onClick={onClose}
        >
          {texts.close}
        </button>
      </div>
    </div>
  );
}

const kbdStyle = {
  fontSize: 11.5,
  fontFamily: "var(--qz-font-sans)",
  padding: "2px 7px",
  borderRadius: 6,
  border: "1px solid var(--qz-border-control)",
  background: "var(--qz-surface-inset)",
};

/**
 * The transcript card that knows the playhead: the word under it is highlighted while playing,
 * and pressing a word (which strikes or restores it) also moves the playhead to it.
 */
export function TranscriptWithPlayhead({
  playback,
  ...props
}: ComponentProps<typeof TranscriptCard> & { playback: Playback }) {
  const words = props.words;
  const active = useSyncExternalStore(
    (listener) => playback.subscribe(listener),
    () => (words ? wordAt(words, playback.snapshot().timeMs) : -1),
  );
  return (
    <TranscriptCard
      {...props}
      activeIndex={active}
      onToggleWord={(index) => {
        props.onToggleWord(index);
        if (words && words[index]) playback.seek(words[index].startMs);
      }}
    />
  );
}
