// The picture of the edit: the source with the platform's output frame over it, or in preview
// mode the edit as the export will look (cuts skipped, zoom, look, caption, output crop); play,
// pause, the current time and the length.
import { type CSSProperties, useEffect, useRef, useState } from "react";
import { computeOutputSize } from "../core";
import type { OutputSize, RenderPreset, RenderQuality } from "../core/types";
import { cardStyle, dangerTextStyle, mutedTextStyle, secondaryButtonStyle } from "../theme";
import { useI18n } from "../i18n";
import type { Playback, VideoSlot } from "./playback";
import { captionSizeFraction, clockText, keptFrame, lookFilter } from "./previewLook";
import type { LoadedMedia } from "./state";
import { stepAt, type TimelineModel } from "./timelineModel";
import { type PlayerTexts, usePlaybackState } from "./usePlayback";

const STAGE_HEIGHT = 340;

// The waiting video stays laid out and drawn (so its frame is on screen the moment it is
// shown), just under the one that plays.
const behind: CSSProperties = { zIndex: -1 };

/** The largest box of `aspect` that fits in width × height. */
function fit(aspect: number, width: number, height: number): OutputSize {
  if (!(aspect > 0)) return { width, height };
  return width / height > aspect
    ? { width: height * aspect, height }
    : { width, height: width / aspect };
}

function useWidth(ref: React.RefObject<HTMLElement>, fallback: number) {
  const [width, setWidth] = useState(fallback);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(element.clientWidth || fallback));
    observer.observe(element);
    setWidth(element.clientWidth || fallback);
    return () => observer.disconnect();
  }, [ref, fallback]);
  return width;
}

export function PlayerCard({
  media,
  mediaUrl,
  mediaError,
  timeline,
  renderPreset,
  quality,
  playback,
  texts,
  onShowHelp,
  extraControls,
  poster,
  proxy,
  renderedPreview,
  onCloseRenderedPreview,
}: {
  media: LoadedMedia;
  mediaUrl: string | null;
  mediaError: string | null;
  timeline: TimelineModel;
  renderPreset: RenderPreset;
  quality: RenderQuality;
  playback: Playback;
  texts: PlayerTexts;
  onShowHelp: () => void;
  extraControls?: React.ReactNode;
  /** The first frame as a picture (from the host), shown until the video has its own. */
  poster?: string | null;
  /** The playable copy made when the web view cannot play the file. */
  proxy?: ProxyControls;
  /** The address of a rendered preview to show over the picture, or null. */
  renderedPreview?: string | null;
  onCloseRenderedPreview?: () => void;
}) {
  const state = usePlaybackState(playback);
  const stageRef = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const standbyRef = useRef<HTMLVideoElement>(null);
  const [unplayable, setUnplayable] = useState(false);
  const [frameShown, setFrameShown] = useState(false);
  const stageWidth = useWidth(stageRef, 676);

  useEffect(() => {
    playback.attach(videoRef.current);
    return () => playback.attach(null);
  }, [playback, mediaUrl]);
  useEffect(() => {
    setUnplayable(false);
    setFrameShown(false);
  }, [mediaUrl]);
  // Preview mode's second video, waiting at the next cut's landing; it exists only in preview
  // mode, so the source mode decodes one stream.
  const withStandby = state.preview && !!mediaUrl && !unplayable;
  useEffect(() => {
    if (!withStandby) return;
    playback.attach(standbyRef.current, 1);
    return () => playback.attach(null, 1);
  }, [playback, mediaUrl, withStandby]);

  const source = { width: media.width, height: media.height };
  const output = computeOutputSize(renderPreset, quality, source);
  const sourceBox = fit(media.width / media.height, stageWidth, STAGE_HEIGHT);
  const preview = state.preview;
  const at = state.timeMs;
  const zoomStep = preview ? stepAt(timeline.plan, "zoom", at) : null;
  const gradeStep = preview ? stepAt(timeline.plan, "grade", at) : null;
  const captionStep = preview ? stepAt(timeline.plan, "caption", at) : null;
  const kept = keptFrame(source, output, zoomStep ? zoomStep.intensity : 1);

  let frameBox: OutputSize;
  let videoStyle: CSSProperties;
  if (preview) {
    // The output frame fills the stage; the video is sized and shifted so that exactly the
    // kept part of the source shows through it.
    frameBox = fit(output.width / output.height, stageWidth, STAGE_HEIGHT);
    const videoWidth = frameBox.width / kept.width;
    const videoHeight = frameBox.height / kept.height;
    videoStyle = {
      position: "absolute",
      width: videoWidth,
      height: videoHeight,
      left: -kept.x * videoWidth,
      top: -kept.y * videoHeight,
      filter: gradeStep ? lookFilter(gradeStep.lut) : "none",
      objectFit: "fill",
    };
  } else {
    frameBox = sourceBox;
    videoStyle = { position: "absolute", inset: 0, width: "100%", height: "100%" };
  }

  // What both videos share; the one on screen is "player-video", the other waits behind it.
  const slotProps = (slot: VideoSlot) => ({
    "data-testid": state.shown === slot ? "player-video" : "player-video-standby",
    src: mediaUrl ?? undefined,
    preload: "auto",
    playsInline: true,
    crossOrigin: "anonymous" as const,
    style: { ...videoStyle, ...(state.shown === slot ? {} : behind) },
  });

  const durationSec = media.durationSec;
  return (
    <section data-testid="player-card" style={{ ...cardStyle, padding: 16 }}>
      <div
        ref={stageRef}
        style={{
          height: STAGE_HEIGHT,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          background: "#0d0c12",
          borderRadius: "var(--qz-radius-md)",
          overflow: "hidden",
          position: "relative",
        }}
      >
        {renderedPreview && (
          // The rendered file as the export makes it, over the editor's own picture.
          <video
            data-testid="rendered-preview"
            src={renderedPreview}
            controls
            autoPlay
            playsInline
            style={{
              position: "absolute",
              inset: 0,
              width: "100%",
              height: "100%",
              objectFit: "contain",
              background: "#0d0c12",
              zIndex: 2,
            }}
          />
        )}
        <div
          data-testid="player-frame"
          data-mode={preview ? "preview" : "source"}
          style={{
            position: "relative",
            width: frameBox.width,
            height: frameBox.height,
            overflow: "hidden",
            // Keeps the waiting video's place behind the shown one inside this frame.
            isolation: "isolate",
          }}
        >
          {mediaUrl && (
            <video
              ref={videoRef}
              {...slotProps(0)}
              onError={() => {
                setUnplayable(true);
                proxy?.onUnplayable();
              }}
              onLoadedMetadata={(event) => playback.attach(event.currentTarget)}
              onLoadedData={(event) => {
                setFrameShown(true);
                // Without a decoder for the picture the web view may still play the sound and
                // report no error: a source with a picture that shows none is unplayable too.
                if (event.currentTarget.videoWidth === 0 && media.width > 0) {
                  setUnplayable(true);
                  proxy?.onUnplayable();
                }
              }}
            />
          )}
          {mediaUrl && withStandby && <video ref={standbyRef} {...slotProps(1)} />}
          {poster && !frameShown && !unplayable && (
            <img
              data-testid="player-poster"
              src={poster}
              alt=""
              style={{ ...videoStyle, objectFit: "fill", pointerEvents: "none" }}
            />
          )}
          {!preview && (
            <div
              data-testid="crop-frame"
              title={texts.outputFrame}
              style={{
                position: "absolute",
                left: `${kept.x * 100}%`,
                top: `${kept.y * 100}%`,
                width: `${kept.width * 100}%`,
                height: `${kept.height * 100}%`,
                border: "1.5px solid rgba(255,255,255,0.9)",
                boxShadow: "0 0 0 9999px rgba(10,8,20,0.55)",
                pointerEvents: "none",
              }}
            />
          )}
          {captionStep && captionStep.text && (
            <div
              data-testid="preview-caption"
              dir="auto"
              style={captionStyle(captionStep.style, frameBox.height)}
            >
              {captionStep.text}
            </div>
          )}
        </div>
      </div>
      {proxy && proxy.proxy.kind === "making" ? (
        <ProxyProgress percent={proxy.proxy.percent} texts={texts} onCancel={proxy.cancelProxy} />
      ) : (
        (mediaError || unplayable || proxy?.proxy.kind === "failed") && (
          <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 8 }}>
            <p
              role="alert"
              data-testid="player-error"
              style={{ ...dangerTextStyle, fontSize: 12.5, margin: 0 }}
            >
              {mediaError ??
                (proxy?.proxy.kind === "failed" ? proxy.proxy.error : texts.cannotPlay)}
            </p>
            {!mediaError && proxy?.canMakeProxy && proxy.proxy.kind !== "ready" && (
              <button
                type="button"
                data-testid="make-proxy"
                style={secondaryButtonStyle}
                onClick={proxy.makeProxy}
              >
                {texts.makeProxy}
              </button>
            )}
          </div>
        )
      )}
      <div style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 12 }}>
        <button
          type="button"
          data-testid="play-toggle"
          style={{ ...secondaryButtonStyle, minWidth: 84 }}
          onClick={() => playback.toggle()}
        >
          {state.playing ? texts.pause : texts.play}
        </button>
        {/* Times read left to right in both languages. */}
        <span
          data-testid="player-time"
          dir="ltr"
          style={{ ...mutedTextStyle, fontSize: 12.5, fontVariantNumeric: "tabular-nums" }}
        >
          {`${clockText(at / 1000)} / ${clockText(durationSec)}`}
        </span>
        <span style={{ flex: 1 }} />
        {renderedPreview ? (
          <button
            type="button"
            data-testid="close-rendered-preview"
            style={secondaryButtonStyle}
            onClick={onCloseRenderedPreview}
          >
            {texts.closeRenderedPreview}
          </button>
        ) : (
          extraControls
        )}
        <button
          type="button"
          data-testid="preview-toggle"
          aria-pressed={preview}
          style={{
            ...secondaryButtonStyle,
            borderColor: preview ? "var(--qz-violet-500)" : undefined,
            color: preview ? "var(--qz-violet-700)" : undefined,
          }}
          onClick={() => playback.setPreview(!preview)}
        >
          {texts.previewEdit}
        </button>
        <button
          type="button"
          aria-label={texts.keyboardHelp}
          title={texts.keyboardHelp}
          style={{ ...secondaryButtonStyle, padding: "9px 13px" }}
          onClick={onShowHelp}
        >
          ?
        </button>
      </div>
    </section>
  );
}

/** Where the playable copy of an unplayable file stands. */
export type ProxyState =
  | { kind: "none" }
  | { kind: "making"; percent: number }
  | { kind: "ready" }
  | { kind: "cancelled" }
  | { kind: "failed"; error: string };

/** What the player card needs of the playable copy (see EditorStage's useProxy). */
export interface ProxyControls {
  proxy: ProxyState;
  canMakeProxy: boolean;
  makeProxy: () => void;
  cancelProxy: () => void;
  onUnplayable: () => void;
}

function ProxyProgress({
  percent,
  texts,
  onCancel,
}: {
  percent: number;
  texts: PlayerTexts;
  onCancel: () => void;
}) {
  const i18n = useI18n();
  return (
    <div
      data-testid="proxy-progress"
      style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 8, fontSize: 12.5 }}
    >
      <span role="status">{texts.makingProxy}</span>
      <progress max={100} value={percent} style={{ flex: 1 }} />
      <span dir="ltr" style={{ fontVariantNumeric: "tabular-nums" }}>{`${percent}%`}</span>
      <button
        type="button"
        data-testid="cancel-proxy"
        style={secondaryButtonStyle}
        onClick={onCancel}
      >
        {i18n.t("cancel")}
      </button>
    </div>
  );
}

function captionStyle(style: string, frameHeight: number): CSSProperties {
  const size = Math.max(9, captionSizeFraction(style) * frameHeight);
  const base: CSSProperties = {
    position: "absolute",
    left: "6%",
    right: "6%",
    bottom: "8%",
    textAlign: "center",
    color: "#fff",
    fontSize: size,
    lineHeight: 1.2,
    fontFamily: "var(--qz-font-sans)",
    pointerEvents: "none",
  };
  if (style === "glass_liquid") {
    return {
      ...base,
      fontWeight: 700,
      justifySelf: "center",
      background: "rgba(51, 29, 33, 0.6)",
      padding: "0.15em 0.4em",
      borderRadius: "0.3em",
    };
  }
  if (style === "kinetic") {
    return { ...base, fontWeight: 800, textShadow: "0 0 3px #000, 0 0 3px #000, 0 2px 4px #000" };
  }
  return { ...base, textShadow: "0 0 2px #000, 0 0 2px #000" };
}
