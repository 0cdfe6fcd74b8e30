import type { TranscriptWord } from "../core/types";
import { useI18n } from "../i18n";
import {
  cardStyle,
  dangerTextStyle,
  mutedTextStyle,
  secondaryButtonStyle,
  successTextStyle,
  wordChipRowStyle,
  wordChipStyle,
} from "../theme";
import { FailureHint } from "./FailureHint";
import { oneDecimal } from "./format";

const headingStyle = { fontSize: 15, fontWeight: 600, margin: 0 } as const;

export function TranscriptCard({
  words,
  deleted,
  busy,
  error,
  hasAudio = true,
  cutCount,
  onTranscribe,
  onToggleWord,
  onApply,
}: {
  words: TranscriptWord[] | null;
  deleted: ReadonlySet<number>;
  busy: boolean;
  error: string | null;
  /** Whether the video has sound, to explain a failed transcription. */
  hasAudio?: boolean;
  cutCount: number;
  onTranscribe: () => void;
  onToggleWord: (index: number) => void;
  onApply: () => void;
}) {
  const { t } = useI18n();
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
          <div data-testid="word-chips" style={{ ...wordChipRowStyle, marginTop: 12 }}>
            {words.map((word, index) => (
              <button
                key={index}
                type="button"
                dir="auto"
                aria-pressed={deleted.has(index)}
                title={`${oneDecimal(word.startMs / 1000)}${t("secondsShort")}`}
                style={wordChipStyle(deleted.has(index))}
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
