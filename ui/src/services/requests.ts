// Requests to the product's web service (AI command, transcription) and the
// project list. Each asks the client for the session at the moment it is made,
// so a background renewal is always picked up.
import { backendClient, serviceSettings } from "./backend";
import type { PlanResponse, ProjectSummary, TranscriptionResponse } from "./types";
import type { Locale } from "../i18n/translations";

async function accessToken(): Promise<string> {
  const { data } = await backendClient().auth.getSession();
  if (!data.session) throw new Error("not signed in");
  return data.session.access_token;
}

/** Asks the AI command service for a plan. `projectId` null/undefined leaves the key out. */
export async function requestPlan(
  command: string,
  mediaPath: string,
  durationSec: number,
  projectId: string | null | undefined,
  locale: Locale,
): Promise<PlanResponse> {
  const token = await accessToken();
  const body: Record<string, unknown> = {
    command: command.trim(),
    mediaId: mediaPath,
    durationSec,
  };
  if (projectId !== null && projectId !== undefined) body.projectId = projectId;
  body.locale = locale;
  const response = await fetch(`${serviceSettings().apiBaseUrl}/api/prompt/plan`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  if (response.status < 200 || response.status > 299)
    throw new Error(`plan request failed (${response.status})`);
  return (await response.json()) as PlanResponse;
}

/** Standard-alphabet Base64 to bytes; a malformed text fails with the decoder's message. */
export function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** How far the service is with a transcription: its stage and a whole percent. */
export interface TranscriptionProgress {
  stage: string;
  progress: number;
}

/** How often a running transcription is asked how far it is. */
export const PROGRESS_POLL_MS = 700;

/**
 * Uploads the speech audio (Base64 of an MP3) for transcription. With `onProgress` the form
 * also names the job (`jobId`, after the other parts) and the service is asked how far it is
 * until the answer comes; a failed progress question is simply asked again.
 */
export async function transcribeAudio(
  audioBase64: string,
  mediaPath: string,
  projectId: string | null | undefined,
  onProgress?: (progress: TranscriptionProgress) => void,
): Promise<TranscriptionResponse> {
  const token = await accessToken();
  const base = serviceSettings().apiBaseUrl;
  const form = new FormData();
  form.append("audio", new Blob([base64ToBytes(audioBase64)], { type: "audio/mpeg" }), "audio.mp3");
  form.append("mediaId", mediaPath);
  if (projectId !== null && projectId !== undefined) form.append("projectId", projectId);
  const jobId = onProgress ? crypto.randomUUID() : null;
  if (jobId) form.append("jobId", jobId);

  let answered = false;
  const poll = async () => {
    while (!answered && jobId && onProgress) {
      await new Promise((resolve) => setTimeout(resolve, PROGRESS_POLL_MS));
      if (answered) break;
      try {
        const reply = await fetch(`${base}/api/transcribe/progress?jobId=${jobId}`, {
          headers: { authorization: `Bearer ${token}` },
        });
        if (reply.ok && !answered) onProgress((await reply.json()) as TranscriptionProgress);
      } catch {
        // The answer to the upload is what counts; progress is only a courtesy.
      }
    }
  };
  void poll();
  try {
    const response = await fetch(`${base}/api/transcribe`, {
      method: "POST",
      // The form encoding sets content-type with its boundary.
      headers: { authorization: `Bearer ${token}` },
      body: form,
    });
    if (response.status < 200 || response.status > 299)
      throw new Error(`transcribe request failed (${response.status})`);
    return (await response.json()) as TranscriptionResponse;
  } finally {
    answered = true;
  }
}

/** The signed-in user's projects, newest first; any failure gives the empty list. */
export async function listProjects(): Promise<ProjectSummary[]> {
  try {
    // Nothing is retried automatically: a failure simply gives no projects.
    const response = await backendClient().restGet(
      "projects?select=id,name,status,updated_at&order=created_at.desc",
    );
    if (!response.ok) return [];
    const rows: unknown = await response.json();
    return Array.isArray(rows) ? (rows as ProjectSummary[]) : [];
  } catch {
    return [];
  }
}
