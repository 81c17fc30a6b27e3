// The interface's own order of version texts, simpler than semantic versioning: each of the first three
// pieces between dots counts as the decimal number its leading digits form (none: 0; missing: 0); the first
// difference decides, and anything after the third dot is ignored.

const PIECES = 3;

function pieceValue(piece: string | undefined): number {
  const digits = /^\d+/.exec(piece ?? '')?.[0];
  return digits === undefined ? 0 : Number(digits);
}

/** Negative when a comes before b, 0 when they count as equal, positive when a comes after b. */
export function compareVersions(a: string, b: string): number {
  const left = a.split('.');
  const right = b.split('.');
  for (let i = 0; i < PIECES; i++) {
    const difference = pieceValue(left[i]) - pieceValue(right[i]);
    if (difference !== 0) return Math.sign(difference);
  }
  return 0;
}
