// The rules of the command marks beside the terminal's lines: their hover text, where a jump from prompt
// to prompt lands, and which cells a command's output covers. Plain logic over line numbers; the terminal's markers live in commandMarkers.ts.

/** "Exit status 1 · ran 2.4 s", for a mark's hover text. */
export function markText(exitCode: number | null, durationMs: number | null): string {
  const status = exitCode === null ? 'Exit status unknown' : `Exit status ${String(exitCode)}`;
  return durationMs === null ? status : `${status} · ran ${durationText(durationMs)}`;
}

export function durationText(ms: number): string {
  if (ms < 1000) return `${String(Math.max(0, Math.round(ms)))} ms`;
  const seconds = ms / 1000;
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${String(minutes)} min ${String(Math.round(seconds - minutes * 60))} s`;
  return `${String(Math.floor(minutes / 60))} h ${String(minutes % 60)} min`;
}

/**
 * The prompt line a jump lands on: the nearest above the top of the view (step -1) or below it (step 1);
 * null when there is none that way. `prompts` are buffer lines in any order; lines gone with the scrollback
 * are negative and never chosen.
 */
export function jumpTarget(prompts: readonly number[], viewTop: number, step: 1 | -1): number | null {
  let best: number | null = null;
  for (const line of prompts) {
    if (line < 0) continue;
    if (step < 0 ? line < viewTop && (best === null || line > best) : line > viewTop && (best === null || line < best)) {
      best = line;
    }
  }
  return best;
}

/** A finished command's output: its first and last buffer line, and how many columns of the last are its. */
export interface OutputSpan {
  first: number;
  last: number;
  /** null: the whole last line. */
  lastColumns: number | null;
}

/**
 * The output between where the command started and where the shell reported its end, both at the cursor.
 * After a final newline the end is at the start of the line below the output; without one it is just past
 * the output's last character, on its line (the next prompt may follow on that same line). Null when the
 * command printed nothing or its start has gone with the scrollback.
 */
export function outputSpan(outputLine: number, endLine: number, endColumn: number): OutputSpan | null {
  if (outputLine < 0 || endLine < outputLine) return null;
  if (endColumn > 0) return { first: outputLine, last: endLine, lastColumns: endColumn };
  if (endLine === outputLine) return null;
  return { first: outputLine, last: endLine - 1, lastColumns: null };
}
