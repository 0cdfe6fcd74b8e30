// One line under a failure text of the media tools: what happened and what to do, in the
// interface's language (the failure text itself stays as the host wrote it).
import type { CSSProperties } from "react";
import { useI18n } from "../i18n";
import { mutedTextStyle } from "../theme";
import { type FailedAction, hostFailureHint } from "./hostHints";

const hintStyle: CSSProperties = { ...mutedTextStyle, fontSize: 12.5, margin: "4px 0 0" };

export function FailureHint({
  action,
  message,
  media = null,
}: {
  action: FailedAction;
  message: string;
  media?: { hasAudio: boolean } | null;
}) {
  const { t } = useI18n();
  const key = hostFailureHint(action, message, media);
  if (key === null) return null;
  return (
    <p data-testid={`${action}-hint`} style={hintStyle}>
      {t(key)}
    </p>
  );
}
