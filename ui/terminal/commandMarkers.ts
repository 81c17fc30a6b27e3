// The command marks of one xterm.js terminal: OSC 133 from the shell places a marker at each prompt and
// at the start and end of each command's output; a finished command gets a mark element beside its
// prompt line, coloured by its exit status. Marks come from output, so they only ever mark lines.
import type { IDecoration, IMarker, Terminal } from '@xterm/xterm';
import { DisposableStore } from '../common/lifecycle';
import { jumpTarget, markText } from './model/commandMarks';
import { oscEvent } from './model/commandStream';

interface CommandRecord {
  prompt: IMarker;
  output: IMarker | null;
  end: IMarker | null;
  exitCode: number | null;
}

/** Kept for the marks, jumps and the last output; older ones go with their lines. */
const MAX_RECORDS = 2000;

export class CommandMarkers {
  private readonly disposables = new DisposableStore();
  private readonly records: CommandRecord[] = [];
  private current: CommandRecord | null = null;
  private readonly decorations = new Set<IDecoration>();
  /** How long the command that just ended ran; null when unknown. */
  private durationOfNext: () => number | null = () => null;

  constructor(private readonly raw: Terminal) {
    this.disposables.add(
      raw.parser.registerOscHandler(133, (data) => {
        this.onMark(data);
        return true;
      }),
    );
  }

  setDurations(take: () => number | null): void {
    this.durationOfNext = take;
  }

  /** Scrolls so that the previous or next prompt's line is the view's top line; false without one. */
  jump(step: 1 | -1): boolean {
    const buffer = this.raw.buffer.active;
    const target = jumpTarget(
      this.records.map((record) => record.prompt.line),
      buffer.viewportY,
      step,
    );
    if (target === null) return false;
    this.raw.scrollToLine(target);
    return true;
  }

  /** The output of the last finished command, as text; null without one. */
  lastOutput(): string | null {
    for (let i = this.records.length - 1; i >= 0; i--) {
      const record = this.records[i];
      if (record?.output != null && record.end !== null && record.output.line >= 0) return this.linesText(record) ?? '';
    }
    return null;
  }

  /** The lines of a finished command's output: [first, last]; null when it printed none. */
  private outputLines(record: CommandRecord): [number, number] | null {
    if (record.output === null || record.end === null || record.output.line < 0) return null;
    // The output ends where the shell reported the end, at the start of the line after its last one.
    if (record.end.line <= record.output.line) return null;
    return [record.output.line, record.end.line - 1];
  }

  private linesText(record: CommandRecord): string | null {
    const lines = this.outputLines(record);
    if (lines === null) return null;
    const buffer = this.raw.buffer.active;
    const out: string[] = [];
    for (let y = lines[0]; y <= lines[1]; y++) {
      const line = buffer.getLine(y);
      if (line === undefined) break;
      const text = line.translateToString(true);
      const previous = out.length - 1;
      if (line.isWrapped && previous >= 0) out[previous] = `${out[previous] ?? ''}${text}`;
      else out.push(text);
    }
    return out.join('\n').replace(/\n+$/, '');
  }

  private onMark(data: string): void {
    const event = oscEvent(`133;${data}`);
    if (event === null) return;
    if (event.kind === 'prompt') {
      const marker = this.raw.registerMarker(0);
      this.current = { prompt: marker, output: null, end: null, exitCode: null };
      this.records.push(this.current);
      this.trim();
    } else if (event.kind === 'commandStart') {
      if (this.current !== null && this.current.output === null) this.current.output = this.raw.registerMarker(0);
    } else if (event.kind === 'commandEnd') {
      const record = this.current;
      const durationMs = this.durationOfNext();
      // A D without a command of its own (an empty line, a prompt drawn twice) marks nothing.
      if (record === null || record.output === null || record.end !== null) return;
      record.end = this.raw.registerMarker(0);
      record.exitCode = event.exitCode;
      this.decorate(record, durationMs);
    }
  }

  private decorate(record: CommandRecord, durationMs: number | null): void {
    const decoration = this.raw.registerDecoration({ marker: record.prompt, x: 0, width: 1, layer: 'top' });
    if (decoration === undefined) return;
    this.decorations.add(decoration);
    decoration.onDispose(() => this.decorations.delete(decoration));
    const failed = record.exitCode !== null && record.exitCode !== 0;
    decoration.onRender((element) => {
      element.classList.add('command-mark', failed ? 'command-mark-failed' : 'command-mark-ok');
      element.dataset.exitCode = record.exitCode === null ? '' : String(record.exitCode);
      element.title = markText(record.exitCode, durationMs);
      element.onclick = () => {
        const lines = this.outputLines(record);
        if (lines !== null) this.raw.selectLines(lines[0], lines[1]);
      };
    });
  }

  private trim(): void {
    while (this.records.length > MAX_RECORDS) {
      const old = this.records.shift();
      old?.prompt.dispose();
      old?.output?.dispose();
      old?.end?.dispose();
    }
  }

  dispose(): void {
    for (const decoration of [...this.decorations]) decoration.dispose();
    this.disposables.dispose();
  }
}
