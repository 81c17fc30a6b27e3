// Workloads the benchmarks share. Each generator uses nothing from outside itself, so its source can also be
// sent to a page and run there.

/** The mixed text of bench/terminal-throughput.sh: SGR colours, accents, wide characters, 20 MB. */
export function mixedText(): string {
  const parts: string[] = [];
  const encoder = new TextEncoder();
  let size = 0;
  for (let line = 0; size < 20 * 1024 * 1024; line++) {
    const s = `\x1b[${String(31 + (line % 7))}m${String(line).padStart(8, '0')}\x1b[0m plain ascii text, \x1b[1mbold\x1b[0m, é è ü ß, 漢字テスト 中文, 🙂🚀, \x1b[38;2;${String(line % 256)};120;200mtruecolor\x1b[0m\n`;
    parts.push(s);
    size += encoder.encode(s).length;
  }
  return parts.join('');
}
