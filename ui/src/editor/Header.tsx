// The header strip: brand, file name, language switch, account. The strip itself is the
// window's drag area.
import type { MouseEvent } from "react";
import { LanguageSwitch, useI18n } from "../i18n";
import { headerCaptionStyle, headerStyle, productNameStyle, signOutButtonStyle } from "../theme";
import { fileNameOf } from "./format";

export function Header({
  filePath,
  email,
  onSignOut,
  onDragStart,
  onToggleMaximize,
}: {
  filePath: string | null;
  /** undefined while no one is signed in. */
  email: string | null | undefined;
  onSignOut: () => void;
  onDragStart: () => void;
  onToggleMaximize: () => void;
}) {
  const { t } = useI18n();
  // Only a press on the strip itself drags: its image, texts and controls keep their clicks.
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    const onStrip = target === event.currentTarget || target.hasAttribute("data-drag-region");
    if (event.button !== 0 || !onStrip) return;
    if (event.detail >= 2) onToggleMaximize();
    else onDragStart();
  };
  return (
    <header data-testid="header" style={headerStyle} onMouseDown={onMouseDown}>
      <img src="/brand/crovin-mark.png" width={18} height={18} alt="Crovin" draggable={false} />
      <span style={productNameStyle}>Crovin</span>
      <span data-testid="header-file" style={headerCaptionStyle}>
        {filePath ? fileNameOf(filePath) : t("localEditor")}
      </span>
      <span style={{ flex: 1, alignSelf: "stretch" }} data-drag-region="" />
      <LanguageSwitch />
      {email !== undefined && (
        <>
          <span data-testid="header-email" style={headerCaptionStyle}>
            {email}
          </span>
          <button type="button" style={signOutButtonStyle} onClick={onSignOut}>
            {t("signOut")}
          </button>
        </>
      )}
    </header>
  );
}
