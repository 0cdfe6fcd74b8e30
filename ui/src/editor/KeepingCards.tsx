// The cards that keep the user's work in view: undo and redo, the offer to restore an autosaved
// edit, a video that moved or changed, a project saved from another window, and recent files.
import type { CSSProperties } from "react";
import { useI18n } from "../i18n";
import {
  cardStyle,
  dangerTextStyle,
  mutedTextStyle,
  primaryButtonStyle,
  secondaryButtonStyle,
} from "../theme";
import { fileNameOf } from "./format";
import type { SourceProblem } from "./state";

const rowStyle: CSSProperties = { display: "flex", gap: 8, alignItems: "center", flexWrap: "wrap" };
const lineStyle: CSSProperties = { margin: "0 0 10px", fontSize: 13 };
const pathStyle: CSSProperties = { unicodeBidi: "plaintext", fontWeight: 600 };

export function UndoBar({
  canUndo,
  canRedo,
  onUndo,
  onRedo,
}: {
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
}) {
  const { t } = useI18n();
  return (
    <div data-testid="undo-bar" style={{ ...rowStyle, justifyContent: "flex-end" }}>
      <button type="button" style={secondaryButtonStyle} disabled={!canUndo} onClick={onUndo}>
        {t("undo")}
      </button>
      <button type="button" style={secondaryButtonStyle} disabled={!canRedo} onClick={onRedo}>
        {t("redo")}
      </button>
    </div>
  );
}

export function RestoreCard({
  path,
  onRestore,
  onDiscard,
}: {
  path: string;
  onRestore: () => void;
  onDiscard: () => void;
}) {
  const { t } = useI18n();
  return (
    <section data-testid="restore-card" style={cardStyle}>
      <h2 style={{ margin: "0 0 6px", fontSize: 15 }}>{t("restoreTitle")}</h2>
      <p style={lineStyle}>
        {t("restoreLine")} <bdi style={pathStyle}>{fileNameOf(path)}</bdi>
      </p>
      <div style={rowStyle}>
        <button type="button" style={primaryButtonStyle} onClick={onRestore}>
          {t("restoreEdit")}
        </button>
        <button type="button" style={secondaryButtonStyle} onClick={onDiscard}>
          {t("discardEdit")}
        </button>
      </div>
    </section>
  );
}

export function SourceProblemCard({
  problem,
  onLocate,
  onUseAnyway,
  onDismiss,
}: {
  problem: SourceProblem;
  onLocate: () => void;
  onUseAnyway: () => void;
  onDismiss: () => void;
}) {
  const { t } = useI18n();
  return (
    <section data-testid="source-problem" data-kind={problem.kind} role="alert" style={cardStyle}>
      <p style={lineStyle}>
        {t(problem.kind === "missing" ? "sourceMissing" : "sourceChanged")}{" "}
        <bdi data-testid="source-problem-path" style={pathStyle}>
          {problem.path}
        </bdi>
      </p>
      <div style={rowStyle}>
        <button type="button" style={primaryButtonStyle} onClick={onLocate}>
          {t("locateSource")}
        </button>
        {problem.kind === "changed" && (
          <button type="button" style={secondaryButtonStyle} onClick={onUseAnyway}>
            {t("useChangedSource")}
          </button>
        )}
        <button type="button" style={secondaryButtonStyle} onClick={onDismiss}>
          {t("cancel")}
        </button>
      </div>
    </section>
  );
}

export function SaveStatus({
  conflict,
  error,
  onReload,
  onSaveAsCopy,
}: {
  conflict: boolean;
  error: string | null;
  onReload: () => void;
  onSaveAsCopy: () => void;
}) {
  const { t } = useI18n();
  if (!conflict && !error) return null;
  return (
    <section data-testid="save-status" role="alert" style={cardStyle}>
      {conflict && (
        <>
          <p data-testid="save-conflict" style={{ ...lineStyle, ...dangerTextStyle }}>
            {t("saveConflict")}
          </p>
          <div style={rowStyle}>
            <button type="button" style={primaryButtonStyle} onClick={onReload}>
              {t("reloadProject")}
            </button>
            <button type="button" style={secondaryButtonStyle} onClick={onSaveAsCopy}>
              {t("saveAsCopy")}
            </button>
          </div>
        </>
      )}
      {error && (
        <p data-testid="save-error" style={{ margin: 0, fontSize: 13, ...dangerTextStyle }}>
          {t("saveFailed")} {error}
        </p>
      )}
    </section>
  );
}

export function RecentFiles({
  paths,
  onOpen,
}: {
  paths: string[];
  onOpen: (path: string) => void;
}) {
  const { t } = useI18n();
  if (paths.length === 0) return null;
  return (
    <section data-testid="recent-files" style={{ marginTop: 28, textAlign: "start" }}>
      <h2 style={{ fontSize: 13, margin: "0 0 6px", ...mutedTextStyle }}>{t("recentFiles")}</h2>
      <ul style={{ listStyle: "none", margin: 0, padding: 0 }}>
        {paths.map((path) => (
          <li key={path}>
            <button
              type="button"
              title={path}
              style={{
                ...secondaryButtonStyle,
                width: "100%",
                textAlign: "start",
                marginBottom: 4,
              }}
              onClick={() => onOpen(path)}
            >
              <bdi style={pathStyle}>{fileNameOf(path)}</bdi>{" "}
              <bdi dir="ltr" style={{ ...mutedTextStyle, fontSize: 12 }}>
                {path}
              </bdi>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
