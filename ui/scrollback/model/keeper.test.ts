import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toDisposable } from '../../common/lifecycle';
import type { StreamPlace } from '../../terminal/model/session';
import { readCheckpoint } from './checkpoint';
import {
  CHECKPOINT_AFTER_BYTES,
  CHECKS_DURING_FLOOD,
  CLOSE_SAVE_BUDGET_MS,
  FLOOD_CHECK_MS,
  SAVE_INTERVAL_MS,
  ScrollbackKeeper,
  type KeptTerminal,
  type SavedText,
} from './keeper';
import { LOST_HERE } from './restore';

class Terminal implements KeptTerminal {
  changeCount = 0;
  pendingOutput = '';
  untouchedSinceRestore = false;
  attached = false;
  /** How long serializing this terminal takes, on the test clock. */
  cost = 0;
  serialized = 0;
  /** Where its checkpoint stands; absent, a terminal of a host without journals. */
  place?: StreamPlace | null;
  checkpointPlace?: () => StreamPlace | null;
  readonly term: KeptTerminal['term'];
  constructor(
    readonly id: string,
    public text = `text of ${id}`,
  ) {
    const count = (): number => this.changeCount;
    this.term = {
      get changeCount() {
        return count();
      },
      serializeBuffer: () => {
        this.serialized++;
        clock += this.cost;
        return this.text;
      },
      isAttached: () => this.attached,
    };
  }
  /** Output of a session whose checkpoints say where they stand. */
  stream(place: StreamPlace | null): void {
    this.place = place;
    this.checkpointPlace = () => (this.place === undefined ? null : this.place);
  }
  /** `bytes` more of its output parsed. */
  flood(bytes: number): void {
    if (this.place == null) throw new Error('no stream');
    this.place = { ...this.place, offset: this.place.offset + bytes };
    this.print('x');
  }
  print(text: string): void {
    this.text += text;
    this.changeCount++;
  }
}

let terminals: Terminal[];
/** The keeper's clock; serializing advances it. */
let clock: number;
let saved: Map<string, SavedText>;
/** The session and stream byte each save said its text stands at. */
let places: Map<string, [number | undefined, number | undefined]>;
let calls: string[];
/** Save answers wait for this while it is set. */
let gate: Promise<void> | null;
let failSaves: boolean;
let keeper: ScrollbackKeeper;

beforeEach(() => {
  vi.useFakeTimers();
  terminals = [];
  clock = 0;
  saved = new Map();
  places = new Map();
  calls = [];
  gate = null;
  failSaves = false;
  keeper = new ScrollbackKeeper({
    host: {
      save: async (id, text, gen, offset) => {
        calls.push(`save ${id}`);
        places.set(id, [gen, offset]);
        if (gate !== null) await gate;
        if (failSaves) throw new Error('scrollback: disk full');
        saved.set(id, { savedAt: Date.now(), text });
      },
      load: (id) => {
        calls.push(`load ${id}`);
        return Promise.resolve(saved.get(id) ?? null);
      },
      remove: (id) => {
        calls.push(`remove ${id}`);
        saved.delete(id);
        return Promise.resolve();
      },
      keepOnly: (ids) => {
        calls.push(`keep ${ids.join(',')}`);
        return Promise.resolve();
      },
    },
    terminals: () => terminals,
    setTimer: (ms, fn) => {
      const timer = setTimeout(fn, ms);
      return toDisposable(() => clearTimeout(timer));
    },
    now: () => clock,
    log: () => undefined,
  });
});

afterEach(() => {
  keeper.dispose();
  vi.useRealTimers();
});

function open(id: string): Terminal {
  const t = new Terminal(id);
  terminals.push(t);
  return t;
}

describe('saving', () => {
  it('hands over only the terminals whose buffer changed since their last save', async () => {
    const a = open('a');
    const b = open('b');
    a.print('1');
    b.print('1');
    keeper.saveChangedNow();
    expect(calls).toEqual(['save a', 'save b']);
    a.print('2');
    calls.length = 0;
    keeper.saveChangedNow();
    keeper.saveChangedNow();
    expect(calls).toEqual(['save a']);
    await vi.advanceTimersByTimeAsync(0);
    expect(saved.get('a')?.text).toBe('text of a12');
    expect(b.serialized).toBe(1);
  });

  it('keeps the saved text of a restored terminal nothing was typed into, so restarts add no further marker', async () => {
    const restored = open('restored');
    restored.untouchedSinceRestore = true;
    restored.print('— restored, saved 14:02 —\r\n$ ');
    keeper.saveChangedNow();
    await keeper.saveChangedInTurn();
    expect(calls).toEqual([]);
    restored.untouchedSinceRestore = false;
    restored.print('ls\r\n');
    keeper.saveChangedNow();
    expect(calls).toEqual(['save restored']);
  });

  it('saves the shown terminals first at the close, and stops once its time is spent', () => {
    const all = ['a', 'b', 'c', 'd'].map(open);
    for (const t of all) {
      t.print('x');
      t.cost = CLOSE_SAVE_BUDGET_MS / 2;
    }
    const [, b, , d] = all;
    if (b === undefined || d === undefined) throw new Error('four terminals');
    b.attached = true;
    d.attached = true;
    keeper.saveChangedNow();
    expect(calls).toEqual(['save b', 'save d']);
    // The next close takes up the others.
    keeper.saveChangedNow();
    expect(calls).toEqual(['save b', 'save d', 'save a', 'save c']);
  });

  it('saves the output held back for a terminal that is not shown after its buffer, and counts it as a change', async () => {
    const hidden = open('hidden');
    hidden.print('1');
    keeper.saveChangedNow();
    hidden.pendingOutput = '\x1b[32mwhile hidden';
    keeper.saveChangedNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['save hidden', 'save hidden']);
    expect(saved.get('hidden')?.text).toBe('text of hidden1\x1b[32mwhile hidden');
  });

  it('saves one terminal at a time every 30 s, each once the host has written the one before', async () => {
    const [a, b] = [open('a'), open('b')];
    a.print('x');
    b.print('x');
    let release = (): void => undefined;
    gate = new Promise((resolve) => (release = resolve));
    keeper.start();
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['save a']);
    release();
    gate = null;
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['save a', 'save b']);
    // Nothing changed: the next rounds write nothing.
    await vi.advanceTimersByTimeAsync(3 * SAVE_INTERVAL_MS);
    expect(calls).toEqual(['save a', 'save b']);
    b.print('y');
    await vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);
    expect(calls).toEqual(['save a', 'save b', 'save b']);
  });

  it('tries a failed save again next time, and saves nothing of a tab closed during a round', async () => {
    const [a, b] = [open('a'), open('b')];
    a.print('x');
    b.print('x');
    failSaves = true;
    keeper.saveChangedNow();
    await vi.advanceTimersByTimeAsync(0);
    failSaves = false;
    let release = (): void => undefined;
    gate = new Promise((resolve) => (release = resolve));
    calls.length = 0;
    const round = keeper.saveChangedInTurn();
    expect(calls).toEqual(['save a']);
    terminals = terminals.filter((t) => t !== b);
    keeper.forget('b');
    release();
    await round;
    expect(calls).toEqual(['save a', 'remove b']);
    expect([...saved.keys()]).toEqual(['a']);
  });
});

describe('restoring and removing', () => {
  it('gives the saved text with its marker, and nothing for a tab without one or a failed load', async () => {
    saved.set('a', { savedAt: new Date(2026, 11, 16, 14, 2).getTime(), text: 'old' });
    saved.set('empty', { savedAt: 0, text: '' });
    clock = new Date(2026, 11, 16, 15, 0).getTime();
    const screen = await keeper.restoredScreen('a');
    expect(screen?.checkpoint).toBe('old');
    expect(screen?.afterCheckpoint.endsWith('\r\n\x1b[2m\u2014 restored, saved 14:02 \u2014\x1b[0m\r\n')).toBe(true);
    expect(await keeper.restoredScreen('missing')).toBeNull();
    expect(await keeper.restoredScreen('empty')).toBeNull();
  });

  it('hands a text read ahead to the first terminal of its tab only; a closed tab drops it', async () => {
    saved.set('a', { savedAt: 0, text: 'early' });
    saved.set('b', { savedAt: 0, text: 'kept' });
    keeper.prefetch(['a', 'b']);
    keeper.prefetch(['a']);
    expect(calls).toEqual(['load a', 'load b']);
    // Read when asked ahead: that is what the tab showed.
    saved.set('a', { savedAt: 0, text: 'later' });
    expect((await keeper.restoredScreen('a'))?.checkpoint.startsWith('early')).toBe(true);
    expect((await keeper.restoredScreen('a'))?.checkpoint.startsWith('later')).toBe(true);
    keeper.forget('b');
    saved.set('b', { savedAt: 0, text: 'anew' });
    expect((await keeper.restoredScreen('b'))?.checkpoint.startsWith('anew')).toBe(true);
    expect(calls).toEqual(['load a', 'load b', 'load a', 'remove b', 'load b']);
  });

  it('gives nothing for a text read ahead whose load failed, and logs it when a terminal takes it', async () => {
    const logged: unknown[] = [];
    const failing = new ScrollbackKeeper({
      host: {
        save: () => Promise.resolve(),
        load: () => {
          throw new Error('scrollback: unreadable');
        },
        remove: () => Promise.resolve(),
        keepOnly: () => Promise.resolve(),
      },
      terminals: () => [],
      setTimer: () => toDisposable(() => undefined),
      now: () => 0,
      log: (message) => logged.push(message),
    });
    failing.prefetch(['a']);
    expect(logged).toEqual([]);
    expect(await failing.restoredScreen('a')).toBeNull();
    expect(logged).toEqual(['scrollback load failed']);
  });

  it('answers at once, without the host, for a tab made after the start pruned the texts', async () => {
    saved.set('old', { savedAt: 0, text: 'kept' });
    expect(keeper.restoredScreen('new-before-start')).toBeInstanceOf(Promise);
    keeper.keepOnly(['old', 'closed']);
    expect(keeper.restoredScreen('new')).toBeNull();
    expect((await keeper.restoredScreen('old'))?.checkpoint.startsWith('kept')).toBe(true);
    keeper.forget('closed');
    expect(keeper.restoredScreen('closed')).toBeNull();
    expect(calls).toEqual(['load new-before-start', 'keep old,closed', 'load old', 'remove closed']);
  });

  it('a removal put off keeps the listed tabs that are still open and what was saved meanwhile', async () => {
    let prune = (): void => undefined;
    keeper.keepOnly(['old', 'closed', 'kept'], (later) => (prune = later));
    expect(calls).toEqual([]);
    expect(keeper.restoredScreen('new')).toBeNull();
    const created = open('new');
    created.print('x');
    keeper.saveChangedNow();
    keeper.forget('closed');
    await Promise.resolve();
    prune();
    expect(calls).toEqual(['save new', 'remove closed', 'keep old,kept,new']);
    keeper.dispose();
    prune();
    expect(calls).toHaveLength(3);
  });

  it('removes a closed tab’s text and never saves it again; at start keeps only the tabs listed', () => {
    const a = open('a');
    a.print('x');
    keeper.saveChangedNow();
    keeper.forget('a');
    terminals = [];
    keeper.saveChangedNow();
    keeper.keepOnly(['b', 'c']);
    expect(calls).toEqual(['save a', 'remove a', 'keep b,c']);
  });
});

describe('checkpoints', () => {
  const MiB = 1024 * 1024;

  it('carry their session and stream byte beside the text and in its head; none while one cannot be made', async () => {
    const a = open('a');
    a.stream({ gen: 7, offset: 1234, cols: 100, rows: 30 });
    a.print('1');
    const b = open('b');
    b.stream(null);
    b.print('1');
    keeper.saveChangedNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['save a']);
    expect(places.get('a')).toEqual([7, 1234]);
    expect(readCheckpoint(saved.get('a')?.text ?? '')).toEqual({ text: 'text of a1', place: { offset: 1234, cols: 100, rows: 30 } });
  });

  const going = (checks: number) => Array.from({ length: checks }, () => MiB);
  it.each<[string, number[], boolean]>([
    ['a little output, then quiet', [CHECKPOINT_AFTER_BYTES - 1, 0], false],
    ['a flood past the threshold, then quiet', [CHECKPOINT_AFTER_BYTES, 0], true],
    ['a flood past the threshold still going', [CHECKPOINT_AFTER_BYTES, ...going(CHECKS_DURING_FLOOD - 2)], false],
    ['a flood that goes on for every check of a while', [CHECKPOINT_AFTER_BYTES, ...going(CHECKS_DURING_FLOOD - 1)], true],
    ['a little output for every check of a while', [...going(CHECKS_DURING_FLOOD + 1).map(() => 1)], false],
  ])('are made soon after %s', async (_what, steps, expected) => {
    const t = open('t');
    t.stream({ gen: 1, offset: 0, cols: 80, rows: 24 });
    keeper.start();
    for (const bytes of steps) {
      if (bytes > 0) t.flood(bytes);
      await vi.advanceTimersByTimeAsync(FLOOD_CHECK_MS);
    }
    expect(calls.includes('save t')).toBe(expected);
  });

  it('count from the last checkpoint, and also for a restored terminal nothing was typed into', async () => {
    const t = open('t');
    t.stream({ gen: 1, offset: 0, cols: 80, rows: 24 });
    t.untouchedSinceRestore = true;
    keeper.start();
    t.flood(CHECKPOINT_AFTER_BYTES);
    await vi.advanceTimersByTimeAsync(2 * FLOOD_CHECK_MS);
    expect(places.get('t')).toEqual([1, CHECKPOINT_AFTER_BYTES]);
    calls.length = 0;
    t.flood(CHECKPOINT_AFTER_BYTES - 1);
    await vi.advanceTimersByTimeAsync(2 * FLOOD_CHECK_MS);
    expect(calls).toEqual([]);
    t.flood(1);
    await vi.advanceTimersByTimeAsync(2 * FLOOD_CHECK_MS);
    expect(places.get('t')).toEqual([1, 2 * CHECKPOINT_AFTER_BYTES]);
  });

  it('of a taken-back shell count from the checkpoint it was taken back at', async () => {
    saved.set('t', { savedAt: 0, text: '\x1b_kavro-checkpoint 1 900 80 24\x1b\\old' });
    await keeper.restoredScreen('t');
    const t = open('t');
    t.stream({ gen: 2, offset: 900 + CHECKPOINT_AFTER_BYTES - 1, cols: 80, rows: 24 });
    keeper.start();
    await vi.advanceTimersByTimeAsync(2 * FLOOD_CHECK_MS);
    expect(calls).toEqual(['load t']);
  });

  it('begin for a new shell with the text its terminal was given, at offset 0', async () => {
    keeper.firstCheckpoint('t', 5, 'old\r\n— restored —\r\n', 90, 20);
    await vi.advanceTimersByTimeAsync(0);
    expect(places.get('t')).toEqual([5, 0]);
    expect(readCheckpoint(saved.get('t')?.text ?? '')).toEqual({ text: 'old\r\n— restored —\r\n', place: { offset: 0, cols: 90, rows: 20 } });
  });

  it('of a tab made after the start keep its text when the texts of tabs no layout held are removed', async () => {
    let prune = (): void => undefined;
    keeper.keepOnly(['old'], (later) => (prune = later));
    keeper.firstCheckpoint('new', 1, '', 80, 24);
    prune();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['save new', 'keep old,new']);
  });

  it('come back with what the host kept after them, and say so when some of it was lost', async () => {
    const savedAt = new Date(2026, 11, 16, 14, 2).getTime();
    clock = new Date(2026, 11, 16, 15, 0).getTime();
    saved.set('kept', { savedAt, text: '\x1b_kavro-checkpoint 1 42 120 40\x1b\\screen', journal: 'after', lost: false });
    saved.set('lost', { savedAt, text: 'screen', journal: 'after', lost: true });
    saved.set('journal only', { savedAt, text: '', journal: 'after' });
    expect(await keeper.restoredScreen('kept')).toMatchObject({
      checkpoint: 'screen',
      offset: 42,
      size: { cols: 120, rows: 40 },
      lostHere: LOST_HERE,
    });
    const kept = await keeper.restoredScreen('kept');
    // eslint-disable-next-line no-control-regex -- the marker line is framed by escapes
    expect(kept?.afterCheckpoint).toMatch(/^after\x1b\[0m.*\u2014 restored, saved 14:02 \u2014\x1b\[0m\r\n$/s);
    const lost = await keeper.restoredScreen('lost');
    expect(lost).toMatchObject({ checkpoint: 'screen', offset: null, size: null });
    expect(lost?.afterCheckpoint).toContain('\u2014 restored, saved 14:02; some output before it was lost \u2014');
    expect((await keeper.restoredScreen('journal only'))?.afterCheckpoint.startsWith('after')).toBe(true);
  });
});
