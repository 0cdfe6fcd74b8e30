// The bottom of the editor: the export button and its outcome, or the running job's progress.
import { useI18n } from "../i18n";
import {
  cardStyle,
  dangerTextStyle,
  primaryButtonStyle,
  progressFillStyle,
  progressTrackStyle,
  secondaryButtonStyle,
  successTextStyle,
} from "../theme";
import { FailureHint } from "./FailureHint";
import { fileNameOf } from "./format";
import type { RenderStatus } from "./state";

export function RenderArea({
  status,
  progress,
  lastOutputPath,
  errorText,
  onExport,
  onCancel,
}: {
  status: RenderStatus;
  progress: number;
  lastOutputPath: string | null;
  errorText: string | null;
  onExport: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  if (status === "rendering") {
    return (
      <section data-testid="render-progress" style={cardStyle}>
        <div
          data-testid="render-line"
          style={{ fontSize: 13.5, fontWeight: 600, marginBottom: 10 }}
        >
          {`${t("renderingLocally")} ${progress}%`}
        </div>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={progress}
          style={progressTrackStyle}
        >
          <div
            data-testid="progress-fill"
            style={{ ...progressFillStyle(progress), transition: "width 0.12s" }}
          />
        </div>
        <button type="button" style={{ ...secondaryButtonStyle, marginTop: 14 }} onClick={onCancel}>
          {t("cancel")}
        </button>
      </section>
    );
  }
  return (
    <section
      data-testid="render-area"
      style={{ display: "flex", alignItems: "center", gap: 14, flexWrap: "wrap" }}
    >
      <button type="button" style={primaryButtonStyle} onClick={onExport}>
        {t("renderExport")}
      </button>
      {status === "done" && lastOutputPath && (
        <span data-testid="render-done" style={{ ...successTextStyle, fontSize: 13.5 }}>
          {t("exported")}{" "}
          {/* Isolated, so a name mixing Arabic and Latin keeps its own order in either layout. */}
          <bdi data-testid="render-done-name">{fileNameOf(lastOutputPath)}</bdi>
        </span>
      )}
      {status === "error" && errorText && (
        <span
          role="alert"
          data-testid="render-error"
          style={{ ...dangerTextStyle, fontSize: 13.5 }}
        >
          {errorText}
        </span>
      )}
      {status === "error" && errorText && <FailureHint action="render" message={errorText} />}
    </section>
  );
}
