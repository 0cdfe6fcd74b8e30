// The shared controls: a labelled field, a segmented control and a check toggle.
import type { CSSProperties, ReactNode } from "react";

const fieldLabelStyle: CSSProperties = {
  display: "block",
  fontSize: 12.5,
  fontWeight: 600,
  color: "var(--qz-text-muted)",
  marginBottom: 8,
};

/**
 * A label above one control. The label is a plain caption unless `htmlFor`
 * names the control: wrapping buttons in a <label> would make a click on the
 * caption press the first button.
 */
export function Field({
  label,
  children,
  htmlFor,
  style,
}: {
  label: ReactNode;
  children: ReactNode;
  htmlFor?: string;
  style?: CSSProperties;
}) {
  return (
    <div style={style}>
      {htmlFor ? (
        <label htmlFor={htmlFor} style={fieldLabelStyle}>
          {label}
        </label>
      ) : (
        <span style={fieldLabelStyle}>{label}</span>
      )}
      {children}
    </div>
  );
}

export interface SegmentedOption<V extends string> {
  value: V;
  label: string;
}

const segmentTrackStyle: CSSProperties = {
  display: "flex",
  flexWrap: "wrap",
  gap: 4,
  background: "var(--qz-surface-chip)",
  padding: 4,
  borderRadius: "var(--qz-radius-pill)",
};

function segmentStyle(selected: boolean): CSSProperties {
  return {
    fontSize: 12.5,
    fontWeight: 600,
    padding: "8px 14px",
    borderRadius: "var(--qz-radius-pill)",
    border: "none",
    cursor: "pointer",
    background: selected ? "var(--qz-surface-raised)" : "transparent",
    color: selected ? "var(--qz-text-primary)" : "var(--qz-text-muted)",
    boxShadow: selected ? "var(--qz-shadow-tab)" : "none",
  };
}

/**
 * One choice among fixed options. A value outside the options (a preset the
 * list has no entry for) leaves every option unselected.
 */
export function SegmentedControl<V extends string>({
  options,
  value,
  onChange,
  ariaLabel,
}: {
  options: ReadonlyArray<SegmentedOption<V>>;
  value: string;
  onChange: (value: V) => void;
  ariaLabel?: string;
}) {
  return (
    <div role="group" aria-label={ariaLabel} style={segmentTrackStyle}>
      {options.map((option) => {
        const selected = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            aria-pressed={selected}
            data-value={option.value}
            onClick={() => onChange(option.value)}
            style={segmentStyle(selected)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

function toggleBoxStyle(on: boolean): CSSProperties {
  return {
    width: 18,
    height: 18,
    flexShrink: 0,
    borderRadius: 5,
    border: `1.5px solid ${on ? "var(--qz-violet-500)" : "var(--qz-border-control)"}`,
    background: on ? "var(--qz-gradient-violet)" : "transparent",
    color: "var(--qz-white)",
    fontSize: 11,
    lineHeight: 1,
    display: "inline-flex",
    alignItems: "center",
    justifyContent: "center",
  };
}

/** A check box drawn as the theme wants it, with its label beside it. */
export function CheckToggle({
  label,
  on,
  onToggle,
}: {
  label: string;
  on: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={on}
      onClick={onToggle}
      style={{
        display: "inline-flex",
        flexDirection: "row",
        alignItems: "center",
        gap: 8,
        background: "transparent",
        border: "none",
        padding: 0,
        cursor: "pointer",
      }}
    >
      <span aria-hidden="true" style={toggleBoxStyle(on)}>
        {on ? "✓" : ""}
      </span>
      <span
        style={{
          fontSize: 13.5,
          fontWeight: 600,
          color: on ? "var(--qz-violet-700)" : "var(--qz-text-muted)",
        }}
      >
        {label}
      </span>
    </button>
  );
}
