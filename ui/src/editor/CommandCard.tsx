import type { PlanStep } from "../core/types";
import { useI18n, type I18n } from "../i18n";
import {
  badgeStyle,
  cardStyle,
  dangerTextStyle,
  Field,
  inputStyle,
  planRowListStyle,
  planRowStyle,
  primaryButtonStyle,
} from "../theme";
import { oneDecimal } from "./format";
import type { AiPlan } from "./state";

/** What a plan row shows after its step type's label. */
function stepDetail(step: PlanStep, i18n: I18n): string {
  const loose = step as unknown as Record<string, unknown>;
  switch (loose.type) {
    case "caption":
      return typeof loose.text === "string" && loose.text !== "" ? ` · "${loose.text}"` : "";
    case "grade":
      return ` · ${i18n.lutLabel(String(loose.lut))}`;
    case "transition":
      return ` · ${i18n.transitionKindLabel(String(loose.kind))} · ${oneDecimal(Number(loose.atMs) / 1000)}${i18n.t("secondsShort")}`;
    default:
      return "";
  }
}

export function CommandCard({
  command,
  generating,
  canGenerate,
  planError,
  aiPlan,
  onCommandChange,
  onGenerate,
}: {
  command: string;
  generating: boolean;
  canGenerate: boolean;
  planError: string | null;
  aiPlan: AiPlan | null;
  onCommandChange: (command: string) => void;
  onGenerate: () => void;
}) {
  const i18n = useI18n();
  const { t } = i18n;
  return (
    <section data-testid="command-card" style={cardStyle}>
      <Field label={t("describeEdit")} htmlFor="command-input">
        <div style={{ display: "flex", gap: 10, alignItems: "center" }}>
          <input
            id="command-input"
            type="text"
            dir="auto"
            style={{ ...inputStyle, flex: 1, minWidth: 0 }}
            placeholder={t("describePh")}
            value={command}
            onChange={(event) => onCommandChange(event.target.value)}
          />
          <button
            type="button"
            style={{ ...primaryButtonStyle, flexShrink: 0, opacity: canGenerate ? 1 : 0.55 }}
            disabled={!canGenerate}
            onClick={onGenerate}
          >
            {generating ? t("thinking") : t("generate")}
          </button>
        </div>
      </Field>
      {planError && (
        <p
          role="alert"
          data-testid="plan-error"
          style={{ ...dangerTextStyle, fontSize: 13, margin: "10px 0 0" }}
        >
          {planError}
        </p>
      )}
      {aiPlan && (
        <div data-testid="ai-plan" style={{ marginTop: 16 }}>
          <div style={{ display: "flex", alignItems: "center", marginBottom: 8 }}>
            <span
              style={{ flex: 1, fontSize: 11.5, fontWeight: 700, color: "var(--qz-violet-700)" }}
            >
              {t("aiPlanLabel")}
            </span>
            <span data-testid="model-used" style={badgeStyle}>
              {aiPlan.modelUsed}
            </span>
          </div>
          <div style={{ ...planRowListStyle, maxHeight: 220, overflowY: "auto" }}>
            {(Array.isArray(aiPlan.steps) ? aiPlan.steps : []).map((step, index) => (
              <div key={index} dir="auto" data-testid="plan-row" style={planRowStyle}>
                <b>{i18n.stepTypeLabel(String((step as { type?: unknown }).type))}</b>
                {stepDetail(step, i18n)}
              </div>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
