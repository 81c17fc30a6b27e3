// The command marks of one xterm.js terminal: OSC 133 from the shell places a marker at each prompt and
// at the start and end of each command's output; a finished command gets a mark element beside its
// prompt line, coloured by its exit status. Marks come from output, so they only ever mark lines.
import type { IDecoration, IMarker, Terminal } from '@xterm/xterm';
import { DisposableStore } from '../common/lifecycle';
import { jumpTarget, markText, outputSpan, type OutputSpan } from './model/commandMarks';
import { oscEvent } from './model/commandStream';

interface CommandRecord {
  prompt: IMarker;
  output: IMarker | null;
  end: IMarker | null;
  /** The cursor's column when the end was reported: past the last character of output without a newline. */
  endColumn: number;
  exitCode: number | null;
  durationMs: number | null;
}

/** A command's marks as buffer lines, for a terminal made anew from its serialized text. */
export interface MarkedCommand {
  prompt: number;
  output: number | null;
  end: number | null;
  endColumn: number;
  exitCode: number | null;
  durationMs: number | null;
}

/** The commands of a terminal, oldest first; `current` is the index of the one still open, or null. */
export interface CommandMarks {
  commands: MarkedCommand[];
  current: number | null;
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
    const record = this.lastFinished();
    return record === null ? null : (this.spanText(record) ?? '');
  }

  /** Whether a command has finished whose output is still in the buffer. */
  hasLastCommand(): boolean {
    return this.lastFinished() !== null;
  }

  /** The rows of the last finished command's output; null without one or when it printed nothing. */
  lastOutputRange(): OutputSpan | null {
    const record = this.lastFinished();
    return record === null ? null : this.span(record);
  }

  private lastFinished(): CommandRecord | null {
    for (let i = this.records.length - 1; i >= 0; i--) {
      const record = this.records[i];
      if (record?.output != null && record.end !== null && record.output.line >= 0) return record;
    }
    return null;
  }

  private span(record: CommandRecord): OutputSpan | null {
    if (record.output === null || record.end === null) return null;
    return outputSpan(record.output.line, record.end.line, record.endColumn);
  }

  private spanText(record: CommandRecord): string | null {
    const span = this.span(record);
    if (span === null) return null;
    const buffer = this.raw.buffer.active;
    const out: string[] = [];
    for (let y = span.first; y <= span.last; y++) {
      const line = buffer.getLine(y);
      if (line === undefined) break;
      const columns = y === span.last && span.lastColumns !== null ? span.lastColumns : undefined;
      const text = line.translateToString(columns === undefined, 0, columns);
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
      this.current = { prompt: marker, output: null, end: null, endColumn: 0, exitCode: null, durationMs: null };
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
      record.endColumn = this.raw.buffer.active.cursorX;
      record.exitCode = event.exitCode;
      record.durationMs = durationMs;
      this.decorate(record);
    }
  }

  /** The marks as lines of the normal buffer; those gone with the scrollback are left out. */
  save(): CommandMarks {
    const commands: MarkedCommand[] = [];
    let current: number | null = null;
    const line = (marker: IMarker | null) => (marker === null || marker.isDisposed || marker.line < 0 ? null : marker.line);
    for (const record of this.records) {
      const prompt = line(record.prompt);
      if (prompt === null) continue;
      if (record === this.current) current = commands.length;
      const { endColumn, exitCode, durationMs } = record;
      commands.push({ prompt, output: line(record.output), end: line(record.end), endColumn, exitCode, durationMs });
    }
    return { commands, current };
  }

  /** Marks the lines again in a terminal that holds the saved one's text, its cursor where it was. */
  load(marks: CommandMarks): void {
    const buffer = this.raw.buffer.normal;
    const cursorLine = buffer.baseY + buffer.cursorY;
    const at = (line: number | null) => (line === null ? null : this.raw.registerMarker(line - cursorLine));
    marks.commands.forEach((command, index) => {
      const prompt = at(command.prompt);
      if (prompt === null) return;
      const { endColumn, exitCode, durationMs } = command;
      const record: CommandRecord = { prompt, output: at(command.output), end: at(command.end), endColumn, exitCode, durationMs };
      this.records.push(record);
      if (index === marks.current) this.current = record;
      if (record.end !== null) this.decorate(record);
    });
    this.trim();
  }

  private decorate(record: CommandRecord): void {
    const { durationMs } = record;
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
        this.select(record);
      };
    });
  }

  private select(record: CommandRecord): void {
    const span = this.span(record);
    if (span === null) return;
    if (span.lastColumns === null) this.raw.selectLines(span.first, span.last);
    else this.raw.select(0, span.first, (span.last - span.first) * this.raw.cols + span.lastColumns);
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
