import { useI18n } from "../i18n";
import {
  importErrorStyle,
  importHeadingStyle,
  importLineStyle,
  importViewStyle,
  primaryButtonStyle,
} from "../theme";
import { FailureHint } from "./FailureHint";

export function ImportView({
  errorText,
  onImport,
}: {
  errorText: string | null;
  onImport: () => void;
}) {
  const { t } = useI18n();
  return (
    <section data-testid="import-view" style={importViewStyle}>
      <h1 style={importHeadingStyle}>{t("importTitle")}</h1>
      <p style={importLineStyle}>{t("importSubtitle")}</p>
      <button type="button" style={primaryButtonStyle} onClick={onImport}>
        {t("importVideo")}
      </button>
      {errorText && (
        <p role="alert" data-testid="import-error" style={importErrorStyle}>
          {errorText}
        </p>
      )}
      {errorText && <FailureHint action="import" message={errorText} />}
    </section>
  );
}
