// The videos opened lately, newest first, kept in the page's storage so the import view can
// offer them again after a restart.
export const RECENT_FILES_KEY = "crovin-desktop-recent-files";
export const RECENT_FILES_MAX = 8;

/** The list with `path` moved (or added) to the top, at most RECENT_FILES_MAX long. */
export function withRecent(list: readonly string[], path: string): string[] {
  return [path, ...list.filter((p) => p !== path)].slice(0, RECENT_FILES_MAX);
}

export function readRecentFiles(storage: Pick<Storage, "getItem"> | null): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(RECENT_FILES_KEY) ?? "[]");
    return Array.isArray(value)
      ? value.filter((p): p is string => typeof p === "string").slice(0, RECENT_FILES_MAX)
      : [];
  } catch {
    return [];
  }
}

export function rememberRecentFile(
  storage: Pick<Storage, "getItem" | "setItem"> | null,
  path: string,
) {
  const list = withRecent(readRecentFiles(storage), path);
  try {
    storage?.setItem(RECENT_FILES_KEY, JSON.stringify(list));
  } catch {
    // A full or unavailable storage only costs the list.
  }
  return list;
}
