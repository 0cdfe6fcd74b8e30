// The header strip: brand, file name, language switch, account. The strip itself is the
// window's drag area.
import type { MouseEvent } from "react";
import { LanguageSwitch, useI18n } from "../i18n";
import { headerCaptionStyle, headerStyle, productNameStyle, signOutButtonStyle } from "../theme";
import { fileNameOf } from "./format";

/** How far the pointer moves with the button held before a press on the strip becomes a move. */
export const DRAG_THRESHOLD_PX = 4;

function armDrag(startX: number, startY: number, onDragStart: () => void) {
  const stop = () => {
    window.removeEventListener("mousemove", onMove, true);
    window.removeEventListener("mouseup", stop, true);
  };
  const onMove = (move: globalThis.MouseEvent) => {
    if ((move.buttons & 1) === 0) {
      stop();
      return;
    }
    if (Math.hypot(move.clientX - startX, move.clientY - startY) < DRAG_THRESHOLD_PX) return;
    stop();
    onDragStart();
  };
  window.addEventListener("mousemove", onMove, true);
  window.addEventListener("mouseup", stop, true);
}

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
  // The window system's move takes the pointer away from the page, so it starts only once the
  // pointer has moved a few pixels with the button held; a click, and the second press of a
  // double click, stay with the page.
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    const onStrip = target === event.currentTarget || target.hasAttribute("data-drag-region");
    if (event.button !== 0 || !onStrip) return;
    if (event.detail >= 2) {
      onToggleMaximize();
      return;
    }
    armDrag(event.clientX, event.clientY, onDragStart);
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
