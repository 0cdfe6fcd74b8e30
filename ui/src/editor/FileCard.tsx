import { useI18n } from "../i18n";
import { cardStyle, dangerTextStyle, mutedTextStyle, secondaryButtonStyle } from "../theme";
import { FailureHint } from "./FailureHint";
import { fileNameOf, oneDecimal } from "./format";
import type { LoadedMedia } from "./state";

export function FileCard({
  media,
  importError,
  onChange,
}: {
  media: LoadedMedia;
  /** A failed re-import; the loaded video stays. */
  importError: string | null;
  onChange: () => void;
}) {
  const { t } = useI18n();
  const facts = `${media.width}×${media.height} · ${oneDecimal(media.durationSec)}${t("secondsShort")} · ${media.videoCodec}`;
  return (
    <section
      data-testid="file-card"
      style={{ ...cardStyle, display: "flex", alignItems: "center", gap: 12 }}
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <div data-testid="file-name" style={{ fontWeight: 600, overflowWrap: "anywhere" }}>
          {fileNameOf(media.path)}
        </div>
        {/* Size, length and codec always read left to right. */}
        <div style={{ ...mutedTextStyle, fontSize: 12.5, marginTop: 4 }}>
          <span data-testid="file-facts" dir="ltr">
            {facts}
          </span>
        </div>
        {importError && (
          <div
            role="alert"
            data-testid="file-error"
            style={{ ...dangerTextStyle, fontSize: 12.5, marginTop: 6 }}
          >
            {importError}
          </div>
        )}
        {importError && <FailureHint action="import" message={importError} />}
      </div>
      <button type="button" style={secondaryButtonStyle} onClick={onChange}>
        {t("change")}
      </button>
    </section>
  );
}
