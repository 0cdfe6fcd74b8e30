import { useEffect, useRef } from "react";
import type { TranscriptWord } from "../core/types";
import { useI18n } from "../i18n";
import {
  cardStyle,
  dangerTextStyle,
  mutedTextStyle,
  progressFillStyle,
  progressTrackStyle,
  secondaryButtonStyle,
  successTextStyle,
  wordChipRowStyle,
  wordChipStyle,
} from "../theme";
import { FailureHint } from "./FailureHint";
import { oneDecimal } from "./format";

const activeWordStyle = { boxShadow: "inset 0 0 0 1.5px var(--qz-violet-500)" } as const;

const headingStyle = { fontSize: 15, fontWeight: 600, margin: 0 } as const;

export function TranscriptCard({
  words,
  deleted,
  busy,
  progress,
  error,
  hasAudio = true,
  cutCount,
  onTranscribe,
  onToggleWord,
  onApply,
  activeIndex = -1,
}: {
  words: TranscriptWord[] | null;
  deleted: ReadonlySet<number>;
  busy: boolean;
  progress: number | null;
  error: string | null;
  /** Whether the video has sound, to explain a failed transcription. */
  hasAudio?: boolean;
  cutCount: number;
  onTranscribe: () => void;
  onToggleWord: (index: number) => void;
  onApply: () => void;
  /** The word under the playhead, highlighted; -1 for none. */
  activeIndex?: number;
}) {
  const { t } = useI18n();
  const paneRef = useRef<HTMLDivElement>(null);
  // Keep the highlighted word in view inside the transcript's own pane (never the page).
  useEffect(() => {
    const pane = paneRef.current;
    const chip = pane?.children[activeIndex] as HTMLElement | undefined;
    if (!pane || !chip) return;
    const top = chip.offsetTop;
    if (top < pane.scrollTop || top + chip.offsetHeight > pane.scrollTop + pane.clientHeight) {
      pane.scrollTop = Math.max(0, top - pane.clientHeight / 3);
    }
  }, [activeIndex]);
  return (
    <section data-testid="transcript-card" style={cardStyle}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <h2 style={{ ...headingStyle, flex: 1 }}>{t("transcriptTitle")}</h2>
        {words === null && (
          <button type="button" style={secondaryButtonStyle} disabled={busy} onClick={onTranscribe}>
            {busy ? t("transcribing") : t("transcribeFootage")}
          </button>
        )}
      </div>
      {busy && progress !== null && (
        <div
          role="progressbar"
          data-testid="transcript-progress"
          aria-label={t("transcribing")}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress}
          style={{ display: "flex", alignItems: "center", gap: 10, marginTop: 10 }}
        >
          <div style={{ ...progressTrackStyle, flex: 1 }}>
            <div style={{ ...progressFillStyle(progress), transition: "width 0.3s" }} />
          </div>
          <span style={{ ...mutedTextStyle, fontSize: 12.5 }}>{`${progress}%`}</span>
        </div>
      )}
      {error && (
        <p
          role="alert"
          data-testid="transcript-error"
          style={{ ...dangerTextStyle, fontSize: 13, margin: "10px 0 0" }}
        >
          {error}
        </p>
      )}
      {error && <FailureHint action="transcribe" message={error} media={{ hasAudio }} />}
      {words !== null && words.length === 0 && (
        <p style={{ ...mutedTextStyle, fontSize: 13, margin: "12px 0 0" }}>
          {t("transcriptEmpty")}
        </p>
      )}
      {words !== null && words.length > 0 && (
        <>
          <div
            ref={paneRef}
            data-testid="word-chips"
            style={{
              ...wordChipRowStyle,
              marginTop: 12,
              maxHeight: 180,
              overflowY: "auto",
              position: "relative",
            }}
          >
            {words.map((word, index) => (
              <button
                key={index}
                type="button"
                dir="auto"
                aria-pressed={deleted.has(index)}
                aria-current={index === activeIndex ? "time" : undefined}
                title={`${oneDecimal(word.startMs / 1000)}${t("secondsShort")}`}
                style={{
                  ...wordChipStyle(deleted.has(index)),
                  ...(index === activeIndex ? activeWordStyle : null),
                }}
                onClick={() => onToggleWord(index)}
              >
                {word.text}
              </button>
            ))}
          </div>
          <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 14 }}>
            <span
              data-testid="deleted-count"
              style={{ ...mutedTextStyle, fontSize: 12.5, flex: 1 }}
            >
              {`${deleted.size} ${t("wordsDeletedLabel")}`}
            </span>
            <button
              type="button"
              style={secondaryButtonStyle}
              disabled={deleted.size === 0}
              onClick={onApply}
            >
              {t("applyTranscriptCuts")}
            </button>
          </div>
        </>
      )}
      {cutCount > 0 && (
        <p
          data-testid="cuts-applied"
          style={{ ...successTextStyle, fontSize: 12.5, margin: "10px 0 0" }}
        >
          {`${t("transcriptCutsAppliedPrefix")} ${cutCount}`}
        </p>
      )}
    </section>
  );
}
