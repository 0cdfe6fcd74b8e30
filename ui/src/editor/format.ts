// Small formatting rules shared by the editor's cards and its plan assembly.

/** Rounds to the nearest whole number, halves upwards (2.5 → 3, -2.5 → -2). */
export function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** The part of a path after its last forward slash or backslash. */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** A number with exactly one decimal, Western digits, no grouping (12.5, 31.0). */
export function oneDecimal(value: number): string {
  return (roundHalfUp(value * 10) / 10).toFixed(1);
}
