// The shared looks, as inline style records over the design tokens. Paddings
// and margins use logical sides (inline start/end) so the layout mirrors under
// dir="rtl" without a second set of styles.
import type { CSSProperties } from "react";

export const cardStyle: CSSProperties = {
  background: "var(--qz-surface-card)",
  border: "1px solid var(--qz-border-hairline)",
  borderRadius: "var(--qz-radius-xl)",
  padding: 22,
  marginBottom: 16,
  boxShadow: "var(--qz-shadow-card)",
};

export const primaryButtonStyle: CSSProperties = {
  background: "var(--qz-gradient-violet)",
  color: "var(--qz-white)",
  border: "none",
  fontSize: 14.5,
  fontWeight: 600,
  padding: "13px 26px",
  borderRadius: "var(--qz-radius-pill)",
  boxShadow: "var(--qz-shadow-cta)",
  cursor: "pointer",
};

export const secondaryButtonStyle: CSSProperties = {
  background: "transparent",
  color: "var(--qz-text-body)",
  border: "1.5px solid var(--qz-border-control)",
  fontSize: 13,
  fontWeight: 600,
  padding: "9px 18px",
  borderRadius: "var(--qz-radius-pill)",
  cursor: "pointer",
};

export const inputStyle: CSSProperties = {
  width: "100%",
  padding: "12px 14px",
  borderRadius: "var(--qz-radius-md)",
  border: "1.5px solid var(--qz-border-control)",
  fontSize: 14.5,
  background: "var(--qz-surface-card)",
  color: "var(--qz-text-primary)",
  outline: "none",
};

/** The outermost container; it carries the reading direction. */
export const appShellStyle: CSSProperties = {
  height: "100%",
  minHeight: "100vh",
  display: "flex",
  flexDirection: "column",
  background: "var(--qz-surface-app)",
  color: "var(--qz-text-primary)",
  fontFamily: "var(--qz-font-sans)",
};

export const headerStyle: CSSProperties = {
  height: 44,
  flexShrink: 0,
  display: "flex",
  flexDirection: "row",
  alignItems: "center",
  gap: 10,
  paddingInlineStart: 84,
  paddingInlineEnd: 16,
  borderBottom: "1px solid var(--qz-border-hairline)",
  background: "var(--qz-surface-card)",
  userSelect: "none",
  WebkitUserSelect: "none",
};

export const productNameStyle: CSSProperties = {
  fontSize: 14,
  fontWeight: 700,
  letterSpacing: "-0.01em",
};

/** The header's caption (file name or `localEditor`) and the e-mail address. */
export const headerCaptionStyle: CSSProperties = {
  fontSize: 12,
  color: "var(--qz-text-muted)",
};

export const signOutButtonStyle: CSSProperties = {
  ...secondaryButtonStyle,
  padding: "5px 12px",
  fontSize: 11.5,
};

export const languageSwitchStyle: CSSProperties = {
  display: "flex",
  flexDirection: "row",
  gap: 2,
  background: "var(--qz-surface-chip)",
  padding: 2,
  borderRadius: "var(--qz-radius-pill)",
};

export function languageSwitchButtonStyle(selected: boolean): CSSProperties {
  return {
    fontSize: 10.5,
    fontWeight: 700,
    padding: "3px 9px",
    borderRadius: "var(--qz-radius-pill)",
    border: "none",
    cursor: "pointer",
    background: selected ? "var(--qz-surface-raised)" : "transparent",
    color: selected ? "var(--qz-text-primary)" : "var(--qz-text-muted)",
  };
}

/** The scrolling area below the header. */
export const bodyScrollStyle: CSSProperties = {
  flex: 1,
  minHeight: 0,
  overflowY: "auto",
};

/** The column of the import and editor views inside the scrolling area. */
export const bodyColumnStyle: CSSProperties = {
  padding: 28,
  maxWidth: 720,
  marginInline: "auto",
  width: "100%",
};

export const badgeStyle: CSSProperties = {
  fontSize: 10.5,
  fontWeight: 700,
  color: "var(--qz-violet-700)",
  background: "var(--qz-violet-50)",
  padding: "3px 8px",
  borderRadius: "var(--qz-radius-pill)",
  display: "inline-block",
};

export const dangerTextStyle: CSSProperties = { color: "var(--qz-danger)" };
export const successTextStyle: CSSProperties = { color: "var(--qz-success)" };
export const mutedTextStyle: CSSProperties = { color: "var(--qz-text-muted)" };

export const importViewStyle: CSSProperties = { textAlign: "center", marginTop: 60 };
export const importHeadingStyle: CSSProperties = {
  fontSize: 26,
  fontWeight: 500,
  letterSpacing: "-0.02em",
  margin: "0 0 8px",
};
export const importLineStyle: CSSProperties = {
  fontSize: 14.5,
  color: "var(--qz-text-body)",
  margin: "0 0 24px",
};
export const importErrorStyle: CSSProperties = {
  fontSize: 13,
  marginTop: 16,
  color: "var(--qz-danger)",
};

export const templateGridStyle: CSSProperties = {
  display: "grid",
  gridTemplateColumns: "1fr 1fr",
  gap: 10,
};

export function templateCardStyle(chosen: boolean): CSSProperties {
  return {
    textAlign: "start",
    padding: 12,
    display: "flex",
    flexDirection: "column",
    alignItems: "flex-start",
    gap: 8,
    borderRadius: "var(--qz-radius-lg)",
    border: `1.5px solid ${chosen ? "var(--qz-violet-500)" : "var(--qz-border-control)"}`,
    background: chosen ? "var(--qz-surface-chip-sel)" : "var(--qz-surface-card)",
    color: "var(--qz-text-primary)",
    cursor: "pointer",
  };
}

export const templateNameStyle: CSSProperties = { fontSize: 13, fontWeight: 600 };

export const wordChipRowStyle: CSSProperties = { display: "flex", flexWrap: "wrap", gap: 4 };

export function wordChipStyle(struck: boolean): CSSProperties {
  return {
    fontSize: 13.5,
    padding: "4px 7px",
    borderRadius: "var(--qz-radius-sm)",
    border: "none",
    cursor: "pointer",
    background: struck ? "var(--qz-surface-inset)" : "transparent",
    color: struck ? "var(--qz-text-muted)" : "var(--qz-text-primary)",
    textDecoration: struck ? "line-through" : "none",
  };
}

export const planRowListStyle: CSSProperties = { display: "flex", flexDirection: "column", gap: 6 };

export const planRowStyle: CSSProperties = {
  fontSize: 12.5,
  color: "var(--qz-text-body)",
  padding: "6px 10px",
  background: "var(--qz-surface-inset)",
  borderRadius: "var(--qz-radius-sm)",
};

export const progressTrackStyle: CSSProperties = {
  height: 8,
  borderRadius: "var(--qz-radius-pill)",
  background: "var(--qz-border-control)",
  overflow: "hidden",
};

export function progressFillStyle(percent: number): CSSProperties {
  return {
    height: "100%",
    width: `${Math.max(0, Math.min(100, percent))}%`,
    background: "var(--qz-gradient-violet)",
  };
}
