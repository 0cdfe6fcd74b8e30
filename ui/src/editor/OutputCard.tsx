// Output and manual controls: platform, quality, trim range, and (without an AI plan) zoom,
// grade, look, caption and transition.
import { useI18n } from "../i18n";
import {
  cardStyle,
  CheckToggle,
  Field,
  inputStyle,
  SegmentedControl,
  secondaryButtonStyle,
} from "../theme";
import { oneDecimal } from "./format";
import { lutIds, platformOptions, qualityOptions, transitionKindIds } from "./options";
import type { EditorState, TransitionChoice } from "./state";

export type OutputControls = Pick<
  EditorState,
  | "renderPreset"
  | "quality"
  | "trimStartSec"
  | "trimEndSec"
  | "zoomOn"
  | "gradeOn"
  | "lut"
  | "captionText"
  | "transitionKind"
  | "transitionMs"
>;

// Labels that hold runs of spaces keep them.
const spacedLabel = { whiteSpace: "pre-wrap" } as const;

export function OutputCard({
  controls,
  durationSec,
  hasAiPlan,
  onSet,
  onTrimStart,
  onTrimEnd,
  onClearAiPlan,
}: {
  controls: OutputControls;
  durationSec: number;
  hasAiPlan: boolean;
  onSet: <K extends keyof OutputControls>(key: K, value: OutputControls[K]) => void;
  onTrimStart: (seconds: number) => void;
  onTrimEnd: (seconds: number) => void;
  onClearAiPlan: () => void;
}) {
  const { t, lutLabel, transitionKindLabel } = useI18n();
  const s = t("secondsShort");
  const trimLabel = `${t("trim")}  ·  ${oneDecimal(controls.trimStartSec)}${s} – ${oneDecimal(controls.trimEndSec)}${s}`;
  const transitionOptions = [
    { value: "none" as TransitionChoice, label: t("transitionNone") },
    ...transitionKindIds().map((kind) => ({
      value: kind as TransitionChoice,
      label: transitionKindLabel(kind),
    })),
  ];
  return (
    <section
      data-testid="output-card"
      style={{ ...cardStyle, display: "flex", flexDirection: "column", gap: 18 }}
    >
      <Field label={t("platform")}>
        <SegmentedControl
          ariaLabel={t("platform")}
          options={platformOptions(t)}
          value={controls.renderPreset}
          onChange={(value) => onSet("renderPreset", value)}
        />
      </Field>
      <Field label={t("qualityLabel")}>
        <SegmentedControl
          ariaLabel={t("qualityLabel")}
          options={qualityOptions()}
          value={controls.quality}
          onChange={(value) => onSet("quality", value)}
        />
      </Field>
      <Field
        label={
          <span data-testid="trim-label" style={spacedLabel}>
            {trimLabel}
          </span>
        }
      >
        <div style={{ display: "flex", gap: 12 }}>
          <input
            type="range"
            aria-label={`${t("trim")} 1`}
            data-testid="trim-start"
            min={0}
            max={durationSec}
            step={0.1}
            value={controls.trimStartSec}
            style={{ flex: 1 }}
            onChange={(event) => onTrimStart(Number(event.target.value))}
          />
          <input
            type="range"
            aria-label={`${t("trim")} 2`}
            data-testid="trim-end"
            min={0}
            max={durationSec}
            step={0.1}
            value={controls.trimEndSec}
            style={{ flex: 1 }}
            onChange={(event) => onTrimEnd(Number(event.target.value))}
          />
        </div>
      </Field>
      {!hasAiPlan && (
        <>
          <div style={{ display: "flex", gap: 24 }}>
            <CheckToggle
              label={t("dynamicZoom")}
              on={controls.zoomOn}
              onToggle={() => onSet("zoomOn", !controls.zoomOn)}
            />
            <CheckToggle
              label={t("colorGrade")}
              on={controls.gradeOn}
              onToggle={() => onSet("gradeOn", !controls.gradeOn)}
            />
          </div>
          {controls.gradeOn && (
            <Field label={t("colorGradeLut")}>
              <SegmentedControl
                ariaLabel={t("colorGradeLut")}
                options={lutIds().map((id) => ({ value: id, label: lutLabel(id) }))}
                value={controls.lut}
                onChange={(value) => onSet("lut", value)}
              />
            </Field>
          )}
          <Field label={t("captionLabel")} htmlFor="caption-input">
            <input
              id="caption-input"
              type="text"
              dir="auto"
              style={inputStyle}
              placeholder={t("captionPh")}
              value={controls.captionText}
              onChange={(event) => onSet("captionText", event.target.value)}
            />
          </Field>
          <Field label={t("transitionLabel")}>
            <SegmentedControl
              ariaLabel={t("transitionLabel")}
              options={transitionOptions}
              value={controls.transitionKind}
              onChange={(value) => onSet("transitionKind", value)}
            />
          </Field>
          {controls.transitionKind !== "none" && (
            <Field
              label={
                <span data-testid="transition-label" style={spacedLabel}>
                  {`${t("transitionDurationLabel")}  ·  ${controls.transitionMs}ms`}
                </span>
              }
            >
              <input
                type="range"
                aria-label={t("transitionDurationLabel")}
                data-testid="transition-ms"
                min={150}
                max={2000}
                step={50}
                value={controls.transitionMs}
                style={{ width: "100%" }}
                onChange={(event) => onSet("transitionMs", Number(event.target.value))}
              />
            </Field>
          )}
        </>
      )}
      {hasAiPlan && (
        <div>
          <button type="button" style={secondaryButtonStyle} onClick={onClearAiPlan}>
            {t("clearAiPlan")}
          </button>
        </div>
      )}
    </section>
  );
}
