// The edit document of a project, kept in its row of the `projects` table. A save names the
// version it was made from; the service refuses it (409) when the row holds a newer one.
import { backendClient } from "./backend";
import type { ProjectSummary } from "./types";

export interface StoredDocument {
  /** The document as stored, or null when the project holds none yet. */
  document: unknown;
  /** The stored document's version; a save made from it passes it back. */
  version: number;
}

/** The project's document was saved elsewhere since this window loaded it. */
export class StaleDocumentError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StaleDocumentError";
  }
}

async function failure(what: string, response: Response): Promise<Error> {
  let message = "";
  try {
    const body = (await response.json()) as { message?: unknown };
    if (typeof body.message === "string") message = `: ${body.message}`;
  } catch {
    // A body that is not JSON adds nothing to the status.
  }
  return new Error(`${what} failed (${response.status})${message}`);
}

const byId = (projectId: string) => `id=eq.${encodeURIComponent(projectId)}`;

export async function loadProjectDocument(projectId: string): Promise<StoredDocument> {
  const response = await backendClient().restGet(
    `projects?select=document,document_version&${byId(projectId)}`,
  );
  if (!response.ok) throw await failure("project load", response);
  const rows = (await response.json()) as { document: unknown; document_version: number }[];
  if (!Array.isArray(rows) || rows.length === 0) throw new Error("project not found");
  return { document: rows[0].document ?? null, version: rows[0].document_version ?? 0 };
}

/** Saves `document` over version `fromVersion`; gives the new version. */
export async function saveProjectDocument(
  projectId: string,
  document: object,
  fromVersion: number,
): Promise<number> {
  const response = await backendClient().restSend(
    "PATCH",
    `projects?${byId(projectId)}&select=document_version`,
    { document, document_version: fromVersion },
    "return=representation",
  );
  if (response.status === 409) {
    const error = await failure("project save", response);
    throw new StaleDocumentError(error.message);
  }
  if (!response.ok) throw await failure("project save", response);
  const rows = (await response.json()) as { document_version: number }[];
  if (!Array.isArray(rows) || rows.length === 0) throw new Error("project not found");
  return rows[0].document_version;
}

/** A new project of the signed-in user holding `document` (its version is 1). */
export async function createProject(name: string, document: object): Promise<ProjectSummary> {
  const response = await backendClient().restSend(
    "POST",
    "projects?select=id,name,status,updated_at",
    { name, document },
    "return=representation",
  );
  if (!response.ok) throw await failure("project creation", response);
  const rows = (await response.json()) as ProjectSummary[];
  return rows[0];
}
