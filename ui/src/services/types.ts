// The answers of the AI command, transcription and project services, as the
// editor uses them. They are taken as they come, without validation.

/** One word of a transcript; times in milliseconds on the source's timeline. */
export interface TranscriptWord {
  text: string;
  startMs: number;
  endMs: number;
}

export interface TranscriptionResponse {
  /** Absent when the service sent no transcript. */
  words?: TranscriptWord[];
  [key: string]: unknown;
}

/** An edit plan (steps, renderPreset, ...) plus the name of the model that made it. */
export interface PlanResponse {
  steps: Array<{ type: string; [key: string]: unknown }>;
  renderPreset: string;
  modelUsed: string;
  [key: string]: unknown;
}

/** One row of the `projects` table. */
export interface ProjectSummary {
  id: string;
  name: string;
  status: string;
  updated_at: string;
}
