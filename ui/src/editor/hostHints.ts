// The host's failure texts are the tools' own words in English. This says, as a key of the
// language tables, what such a text means for the user and what to do about it; the interface
// shows it beside the text, in the interface's language.
import type { TextKey } from "../i18n";

export type FailedAction = "import" | "transcribe" | "render";

const TOOL_MISSING = /^(ffmpeg|ffprobe) failed to start: /;
const NOT_WRITABLE = /Permission denied|Read-only file system|\(os error (13|30)\)/;

export function hostFailureHint(
  action: FailedAction,
  message: string,
  media: { hasAudio: boolean } | null = null,
): TextKey | null {
  if (TOOL_MISSING.test(message)) return "hintToolsMissing";
  if (action === "import" && message.startsWith("ffprobe exited with ")) return "hintNotVideo";
  if (action === "transcribe" && media !== null && !media.hasAudio) return "hintNoAudio";
  if (action === "render" && NOT_WRITABLE.test(message)) return "hintFolderNotWritable";
  return null;
}
