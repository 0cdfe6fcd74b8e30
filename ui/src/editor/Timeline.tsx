// The timeline of the whole source under the player: thumbnails and waveform when the host has
// made them, the plan's kept and cut stretches, pending word cuts, marks for zoom, caption, look
// and transitions, the trim handles (the same value as the trim sliders) and the playhead.
// Click or drag to seek; zoom in and out. Time runs left to right in both languages.
import { type CSSProperties, memo, type PointerEvent, useEffect, useRef, useState } from "react";
import { cardStyle, mutedTextStyle, secondaryButtonStyle } from "../theme";
import type { Playback } from "./playback";
import { type Stretch, timeAtFraction, type TimelineModel, visibleWindow } from "./timelineModel";
import { type PlayerTexts, usePlaybackState } from "./usePlayback";

export interface MediaOverview {
  /** A horizontal strip of equally wide frames over the whole source. */
  thumbnails: { url: string; count: number } | null;
  /** Peaks from 0 to 1, evenly spread over the whole source. */
  waveform: number[] | null;
}

const ZOOM_LEVELS = [1, 2, 4, 8, 16, 32];
const TRACK_HEIGHT = 24;

function percent(window: Stretch, ms: number): number {
  return ((ms - window.startMs) / (window.endMs - window.startMs)) * 100;
}

function spanStyle(window: Stretch, stretch: Stretch, extra: CSSProperties): CSSProperties {
  const left = percent(window, stretch.startMs);
  const right = percent(window, stretch.endMs);
  return {
    position: "absolute",
    left: `${left}%`,
    width: `${Math.max(0, right - left)}%`,
    ...extra,
  };
}

const MARK_COLOURS: Record<string, string> = {
  zoom: "#f59e0b",
  caption: "#0ea5e9",
  grade: "#a855f7",
  transition: "#ec4899",
};

export function Timeline({
  timeline,
  overview,
  playback,
  texts,
  onTrimStart,
  onTrimEnd,
}: {
  timeline: TimelineModel;
  overview: MediaOverview;
  playback: Playback;
  texts: PlayerTexts;
  onTrimStart: (seconds: number) => void;
  onTrimEnd: (seconds: number) => void;
}) {
  const duration = Math.max(1, timeline.durationMs);
  const [zoomIndex, setZoomIndex] = useState(0);
  const [center, setCenter] = useState(0);
  const zoom = ZOOM_LEVELS[zoomIndex];
  const window = visibleWindow(duration, zoom, center);
  const areaRef = useRef<HTMLDivElement>(null);
  const dragging = useRef<"seek" | "start" | "end" | null>(null);

  // Zoomed in, the view pages along with a playing playhead.
  useEffect(
    () =>
      playback.subscribe(({ timeMs }) => {
        if (zoom === 1) return;
        if (timeMs < window.startMs || timeMs > window.endMs) setCenter(timeMs);
      }),
    [playback, zoom, window.startMs, window.endMs],
  );

  const changeZoom = (delta: number) => {
    setCenter(playback.snapshot().timeMs);
    setZoomIndex((index) => Math.max(0, Math.min(ZOOM_LEVELS.length - 1, index + delta)));
  };

  const timeAt = (event: PointerEvent) => {
    const box = areaRef.current!.getBoundingClientRect();
    return timeAtFraction(window, (event.clientX - box.left) / (box.width || 1));
  };
  const tenths = (ms: number) => Math.round(ms / 100) / 10;
  const follow = (event: PointerEvent) => {
    const ms = timeAt(event);
    if (dragging.current === "start") onTrimStart(tenths(ms));
    else if (dragging.current === "end") onTrimEnd(tenths(ms));
    else if (dragging.current === "seek") playback.seek(ms);
  };
  const press = (what: "seek" | "start" | "end") => (event: PointerEvent) => {
    event.stopPropagation();
    event.preventDefault();
    dragging.current = what;
    areaRef.current?.setPointerCapture?.(event.pointerId);
    follow(event);
  };

  return (
    <section data-testid="timeline-card" style={{ ...cardStyle, padding: 16 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: 10 }}>
        <span style={{ flex: 1, fontSize: 12.5, fontWeight: 600, ...mutedTextStyle }}>
          {texts.timeline}
        </span>
        <button
          type="button"
          aria-label={texts.zoomOut}
          title={texts.zoomOut}
          data-testid="timeline-zoom-out"
          disabled={zoomIndex === 0}
          style={smallButton}
          onClick={() => changeZoom(-1)}
        >
          −
        </button>
        <span data-testid="timeline-zoom" dir="ltr" style={{ fontSize: 12, ...mutedTextStyle }}>
          {`${zoom}×`}
        </span>
        <button
          type="button"
          aria-label={texts.zoomIn}
          title={texts.zoomIn}
          data-testid="timeline-zoom-in"
          disabled={zoomIndex === ZOOM_LEVELS.length - 1}
          style={smallButton}
          onClick={() => changeZoom(1)}
        >
          +
        </button>
      </div>
      <div
        ref={areaRef}
        dir="ltr"
        data-testid="timeline-area"
        data-start-ms={window.startMs}
        data-end-ms={window.endMs}
        style={{ position: "relative", cursor: "pointer", touchAction: "none", userSelect: "none" }}
        onPointerDown={press("seek")}
        onPointerMove={(event) => dragging.current && follow(event)}
        onPointerUp={() => (dragging.current = null)}
        onPointerCancel={() => (dragging.current = null)}
      >
        <Tracks timeline={timeline} overview={overview} window={window} texts={texts} />
        <TrimHandle
          label={texts.trimStart}
          testId="trim-handle-start"
          left={percent(window, timeline.trim.startMs)}
          valueSec={timeline.trim.startMs / 1000}
          maxSec={duration / 1000}
          onPress={press("start")}
          onKeyStep={(seconds) => onTrimStart(seconds)}
        />
        <TrimHandle
          label={texts.trimEnd}
          testId="trim-handle-end"
          left={percent(window, timeline.trim.endMs)}
          valueSec={timeline.trim.endMs / 1000}
          maxSec={duration / 1000}
          onPress={press("end")}
          onKeyStep={(seconds) => onTrimEnd(seconds)}
        />
        <Playhead playback={playback} window={window} />
      </div>
    </section>
  );
}

const smallButton: CSSProperties = { ...secondaryButtonStyle, padding: "3px 11px", fontSize: 14 };

const Tracks = memo(function Tracks({
  timeline,
  overview,
  window,
  texts,
}: {
  timeline: TimelineModel;
  overview: MediaOverview;
  window: Stretch;
  texts: PlayerTexts;
}) {
  const whole = { startMs: 0, endMs: timeline.durationMs };
  const thumbs = overview.thumbnails;
  return (
    <div style={{ position: "relative", overflow: "hidden", borderRadius: "var(--qz-radius-sm)" }}>
      {thumbs && (
        <div
          data-testid="timeline-thumbnails"
          style={{
            ...spanStyle(window, whole, {}),
            position: "relative",
            height: 44,
            backgroundImage: `url(${thumbs.url})`,
            backgroundSize: "100% 100%",
          }}
        />
      )}
      {overview.waveform && (
        <Waveform peaks={overview.waveform} window={window} durationMs={timeline.durationMs} />
      )}
      <div
        data-testid="timeline-plan"
        style={{ position: "relative", height: TRACK_HEIGHT, background: "var(--qz-violet-50)" }}
      >
        {timeline.plays.map((stretch, index) => (
          <div
            key={`k${index}`}
            data-testid="timeline-kept"
            style={spanStyle(window, stretch, {
              top: 0,
              bottom: 0,
              background: "var(--qz-violet-500)",
              opacity: 0.85,
            })}
          />
        ))}
        {timeline.cuts.map((stretch, index) => (
          <div
            key={`c${index}`}
            data-testid="timeline-cut"
            style={spanStyle(window, stretch, {
              top: 0,
              bottom: 0,
              background:
                "repeating-linear-gradient(135deg, rgba(23,21,33,0.28) 0 4px, rgba(23,21,33,0.12) 4px 8px)",
            })}
          />
        ))}
        {timeline.replacedAiCuts.map((stretch, index) => (
          <div
            key={`r${index}`}
            data-testid="timeline-replaced"
            title={texts.aiCutsReplaced}
            style={spanStyle(window, stretch, {
              top: 2,
              bottom: 2,
              border: "1.5px dashed rgba(23,21,33,0.6)",
            })}
          />
        ))}
        {timeline.pending.map((stretch, index) => (
          <div
            key={`p${index}`}
            data-testid="timeline-pending"
            title={texts.pendingCuts}
            style={spanStyle(window, stretch, {
              top: 0,
              bottom: 0,
              background:
                "repeating-linear-gradient(45deg, rgba(232,84,62,0.55) 0 3px, rgba(232,84,62,0.15) 3px 6px)",
            })}
          />
        ))}
      </div>
      <div style={{ position: "relative", height: 12, marginTop: 2 }}>
        {timeline.marks.map((mark, index) =>
          mark.kind === "transition" ? (
            <div
              key={index}
              data-testid="timeline-mark-transition"
              style={spanStyle(window, mark, {
                top: 0,
                bottom: 0,
                width: 3,
                marginLeft: -1,
                background: MARK_COLOURS.transition,
              })}
            />
          ) : (
            <div
              key={index}
              data-testid={`timeline-mark-${mark.kind}`}
              style={spanStyle(window, mark, {
                top: mark.kind === "zoom" ? 0 : mark.kind === "grade" ? 4 : 8,
                height: 3,
                background: MARK_COLOURS[mark.kind],
                borderRadius: 2,
              })}
            />
          ),
        )}
      </div>
    </div>
  );
});

function Waveform({
  peaks,
  window,
  durationMs,
}: {
  peaks: number[];
  window: Stretch;
  durationMs: number;
}) {
  const height = 30;
  const path = peaks
    .map((peak, index) => {
      const x = (index / peaks.length) * 1000;
      const half = Math.max(0.5, peak * (height / 2));
      return `M${x.toFixed(1)} ${(height / 2 - half).toFixed(1)}v${(half * 2).toFixed(1)}`;
    })
    .join("");
  return (
    <svg
      data-testid="timeline-waveform"
      viewBox={`0 0 1000 ${height}`}
      preserveAspectRatio="none"
      style={{
        ...spanStyle(window, { startMs: 0, endMs: durationMs }, {}),
        position: "relative",
        display: "block",
        height,
      }}
    >
      <path d={path} stroke="var(--qz-violet-700)" strokeWidth={1.2} opacity={0.6} />
    </svg>
  );
}

function TrimHandle({
  label,
  testId,
  left,
  valueSec,
  maxSec,
  onPress,
  onKeyStep,
}: {
  label: string;
  testId: string;
  left: number;
  valueSec: number;
  maxSec: number;
  onPress: (event: PointerEvent) => void;
  onKeyStep: (seconds: number) => void;
}) {
  if (left < -1 || left > 101) return null;
  return (
    <div
      role="slider"
      tabIndex={0}
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={maxSec}
      aria-valuenow={Math.round(valueSec * 10) / 10}
      data-testid={testId}
      style={{
        position: "absolute",
        top: -4,
        bottom: -4,
        left: `${left}%`,
        width: 10,
        marginLeft: -5,
        cursor: "ew-resize",
        display: "flex",
        justifyContent: "center",
      }}
      onPointerDown={onPress}
      onKeyDown={(event) => {
        const step = event.key === "ArrowLeft" ? -0.1 : event.key === "ArrowRight" ? 0.1 : 0;
        if (step === 0) return;
        event.preventDefault();
        event.stopPropagation();
        onKeyStep(Math.round((valueSec + step) * 10) / 10);
      }}
    >
      <div style={{ width: 4, borderRadius: 2, background: "var(--qz-violet-700)" }} />
    </div>
  );
}

function Playhead({ playback, window }: { playback: Playback; window: Stretch }) {
  const { timeMs } = usePlaybackState(playback);
  const left = percent(window, timeMs);
  if (left < 0 || left > 100) return null;
  return (
    <div
      data-testid="timeline-playhead"
      data-time-ms={Math.round(timeMs)}
      style={{
        position: "absolute",
        top: -6,
        bottom: -6,
        left: `${left}%`,
        width: 2,
        marginLeft: -1,
        background: "var(--qz-danger)",
        pointerEvents: "none",
      }}
    />
  );
}
