// Measurement only. A benchmark switches measuring on by assigning a list to window.__KAVRO_TIMING__; from
// then on every terminal carries this addon, which appends what it sees to that list (model/timing.ts says
// what and how it is read). Without measuring no terminal loads it and nothing of it runs.
import type { ITerminalAddon, Terminal } from '@xterm/xterm';
import { DisposableStore, toDisposable } from '../common/lifecycle';
import { TIMING_GLOBAL, type TimingRecord } from './model/timing';

/** The list while measuring; a benchmark deletes the global when it is done. */
function records(): (TimingRecord[] & { watch?: unknown; terminals?: unknown }) | undefined {
  const list = (window as unknown as Record<string, unknown>)[TIMING_GLOBAL];
  return Array.isArray(list) ? (list as TimingRecord[]) : undefined;
}

/**
 * Calls onSwitch each time a list is assigned to the global. The accessor goes with the benchmark's delete;
 * terminals that carry the addon by then keep reading the global.
 */
export function watchMeasuring(onSwitch: () => void): void {
  let list: unknown;
  Object.defineProperty(window, TIMING_GLOBAL, {
    configurable: true,
    get: () => list,
    set: (value: unknown) => {
      list = value;
      if (Array.isArray(value)) onSwitch();
    },
  });
}

export function isMeasuring(): boolean {
  return records() !== undefined;
}

export class TimingAddon implements ITerminalAddon {
  private readonly store = new DisposableStore();

  activate(terminal: Terminal): void {
    this.recordWrites(terminal);
    // A benchmark that feeds a terminal itself (its parse and drawing alone) asks for them by a list here.
    const terminals = records()?.terminals;
    if (Array.isArray(terminals)) terminals.push(terminal);
    // The end of a frame: the first task after it.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => records()?.push({ kind: 'painted', t: performance.now() });
    this.store.add(toDisposable(() => channel.port1.close()));
    this.store.add(
      terminal.onRender(() => {
        const list = records();
        if (list === undefined) return;
        list.push({ kind: 'drawn', t: performance.now() });
        channel.port2.postMessage(null);
      }),
    );
    // Keys are noted as they reach the terminal's view, ahead of its own handling. A terminal that has no
    // view yet gets one before it draws anything.
    if (!this.watchKeys(terminal)) {
      const waiting = this.store.add(
        terminal.onRender(() => {
          if (this.watchKeys(terminal)) this.store.delete(waiting);
        }),
      );
    }
  }

  dispose(): void {
    this.store.dispose();
  }

  private watchKeys(terminal: Terminal): boolean {
    const element = terminal.element;
    if (element === undefined) return false;
    const onKey = (event: KeyboardEvent) => {
      records()?.push({ kind: 'key', t: performance.now(), key: event.key, stamp: event.timeStamp });
    };
    element.addEventListener('keydown', onKey, true);
    this.store.add(toDisposable(() => element.removeEventListener('keydown', onKey, true)));
    return true;
  }

  /** Notes the end of parsing of every write, with its first characters and how often it holds the watched text. */
  private recordWrites(terminal: Terminal): void {
    const write = terminal.write.bind(terminal);
    const utf8 = new TextDecoder();
    terminal.write = (data: string | Uint8Array, parsed?: () => void) => {
      const list = records();
      if (list === undefined) {
        write(data, parsed);
        return;
      }
      const text = typeof data === 'string' ? data : utf8.decode(data);
      const { watch } = list;
      const hits = typeof watch === 'string' && watch !== '' ? text.split(watch).length - 1 : undefined;
      write(data, () => {
        list.push({ kind: 'parsed', t: performance.now(), data: text.slice(0, 64), length: text.length, hits });
        parsed?.();
      });
    };
    this.store.add(toDisposable(() => Reflect.deleteProperty(terminal, 'write')));
  }
}
