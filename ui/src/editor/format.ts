// Small formatting rules shared by the editor's cards and its plan assembly.

/**
 * Rounds to the nearest whole number, halves upwards (2.5 → 3, -2.5 → -2), exactly as the core
 * rounds: floor(x + 0.5) would turn 0.49999999999999994 into 1, while x − floor(x) is exact.
 */
export function roundHalfUp(value: number): number {
  const down = Math.floor(value);
  return value - down >= 0.5 ? down + 1 : down;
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
