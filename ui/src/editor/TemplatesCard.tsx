import type { RenderPreset } from "../core/types";
import { useI18n } from "../i18n";
import {
  badgeStyle,
  cardStyle,
  mutedTextStyle,
  templateCardStyle,
  templateGridStyle,
  templateNameStyle,
} from "../theme";
import { platformLabel } from "./options";

export interface TemplateChoice {
  id: string;
  renderPreset: RenderPreset;
}

export function TemplatesCard({
  templates,
  selectedId,
  onChoose,
}: {
  templates: TemplateChoice[];
  selectedId: string | null;
  onChoose: (template: TemplateChoice) => void;
}) {
  const { t, templateName } = useI18n();
  return (
    <section data-testid="templates-card" style={cardStyle}>
      <h2 style={{ fontSize: 15, fontWeight: 600, margin: 0 }}>{t("templatesSectionTitle")}</h2>
      <p style={{ ...mutedTextStyle, fontSize: 13, margin: "4px 0 14px" }}>
        {t("templatesSectionSub")}
      </p>
      <div style={templateGridStyle}>
        {templates.map((template) => {
          const chosen = template.id === selectedId;
          return (
            <button
              key={template.id}
              type="button"
              data-template={template.id}
              aria-pressed={chosen}
              style={templateCardStyle(chosen)}
              onClick={() => onChoose(template)}
            >
              <span dir="auto" style={templateNameStyle}>
                {templateName(template.id)}
              </span>
              <span style={badgeStyle}>{platformLabel(t, template.renderPreset)}</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
