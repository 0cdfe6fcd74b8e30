import { useI18n } from "../i18n";
import { cardStyle, Field, inputStyle } from "../theme";
import type { ProjectRow } from "./state";

export function ProjectCard({
  projects,
  projectId,
  onChoose,
}: {
  projects: ProjectRow[];
  projectId: string | null;
  onChoose: (projectId: string | null) => void;
}) {
  const { t } = useI18n();
  return (
    <section data-testid="project-card" style={cardStyle}>
      <Field label={t("projectLabel")} htmlFor="project-select">
        <select
          id="project-select"
          style={inputStyle}
          value={projectId ?? ""}
          onChange={(event) => onChoose(event.target.value === "" ? null : event.target.value)}
        >
          <option value="">{t("projectUnsaved")}</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
      </Field>
    </section>
  );
}
