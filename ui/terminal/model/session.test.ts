import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CONNECTION_LOST_NOTICE,
  EXIT_NOTICE,
  HELD_OUTPUT_LIMIT,
  holdOutput,
  PREVIEW_NOTICE,
  RESIZE_DELAY_MS,
  spawnFailedNotice,
} from './session';
import type { KeyEventLike } from './keyHook';
import { READ_LATEST_MS, READ_QUIET_MS } from './workingDirectory';
import { SessionWorld, type FakeTerminal } from '../testing/sessionWorld';
import { RESTORE_SLICE, RestoreOrder } from '../../scrollback/model/restoreOrder';

let w: SessionWorld;

beforeEach(() => {
  vi.useFakeTimers();
  w = new SessionWorld(() => vi.advanceTimersByTimeAsync(0));
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets replies and events that are due arrive. */
const settle = () => vi.advanceTimersByTimeAsync(0);

describe('spawning', () => {
  it('starts the profile in the directory at the terminal size, once', async () => {
    const session = await w.openSession('s1', 'sh', '/work');
    session.term.cols = 100;
    session.term.rows = 30;
    await Promise.all([session.spawnShell(), session.spawnShell()]);
    expect(w.invoked('pty_spawn')).toEqual([{ id: 's1', gen: 1, program: 'sh', args: ['-i'], cwd: '/work', cols: 100, rows: 30 }]);
    expect(session).toMatchObject({ spawned: true, ptyReady: true, lastSentCols: 100, lastSentRows: 30 });
  });

  it('sends text typed before the spawn reply right after it, in order; mouse reports of that time are lost', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    const release = w.holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('echo ');
    session.term.mouse('\x1b[M !!');
    session.term.type('hi\r');
    expect(w.invoked('pty_write')).toEqual([]);
    release();
    await spawning;
    await settle();
    expect(w.invoked('pty_write')).toEqual([
      { id: 's1', data: 'echo ' },
      { id: 's1', data: 'hi\r' },
    ]);
    expect(w.invoked('pty_write_binary')).toEqual([]);
    expect(session.term.screen).toBe('echo hi\r\n');
  });

  it.each([
    ['inside the host', true, spawnFailedNotice('program not allowed: nope')],
    ['in a browser preview', false, PREVIEW_NOTICE],
  ])('ends the session with a notice when the shell cannot start %s', async (_where, host_, notice) => {
    w.inHost = host_;
    w.fake.failNextSpawn('program not allowed: nope');
    const session = await w.openSession('s1', 'bash', '/work');
    session.term.type('queued');
    await session.spawnShell();
    session.term.type('later');
    await settle();
    expect(session.term.screen).toBe(notice);
    expect(session.alive).toBe(false);
    expect(w.invoked('pty_write')).toEqual([]);
  });

  it('writes the notices with their exact characters', () => {
    expect([EXIT_NOTICE, CONNECTION_LOST_NOTICE, PREVIEW_NOTICE, spawnFailedNotice('x')]).toEqual([
      '\r\n\x1b[90m[process exited]\x1b[0m\r\n',
      '\r\n\x1b[90m[shell connection lost]\x1b[0m\r\n',
      '\x1b[90m[no shell \u2014 browser preview]\x1b[0m\r\n',
      '\x1b[90m[shell failed to start: x]\x1b[0m\r\n',
    ]);
  });

  it('kills a shell whose spawn completes after the session was disposed, and writes no notice', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    const release = w.holdSpawn();
    const spawning = session.spawnShell();
    await w.disposeSession('s1');
    release();
    await spawning;
    await settle();
    expect(w.invoked('pty_spawn')).toHaveLength(1);
    expect(w.invoked('pty_kill')).toEqual([{ id: 's1' }, { id: 's1' }]);
    expect(w.fake.sessions()).toEqual([]);
    expect(session.term.screen).toBe('');
  });

  it('sends nothing into a shell that ended before its spawn reply arrived', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    const release = w.holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('rm -rf build\r');
    // The exit event of this generation overtakes the spawn reply.
    await w.host.invoke('pty_spawn', { id: 's1', gen: 1, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 });
    w.fake.print('s1', 'bash: fatal\r\n');
    w.fake.exit('s1');
    await settle();
    release();
    await spawning;
    await settle();
    expect(w.invoked('pty_write')).toEqual([]);
    expect(session.term.screen).toBe(`bash: fatal\r\n${EXIT_NOTICE}`);
  });

  it('gives the shell a size that changed while the spawn was under way', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    const release = w.holdSpawn();
    const spawning = session.spawnShell();
    session.term.cols = 132;
    session.term.rows = 40;
    session.scheduleResize();
    // The delayed report leaves while the host does not know the session yet, and is refused.
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    release();
    await spawning;
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect(w.invoked('pty_spawn')).toMatchObject([{ cols: 80, rows: 24 }]);
    expect(w.fake.sessions()).toMatchObject([{ cols: 132, rows: 40 }]);
  });
});

describe('restored text', () => {
  it('is written before the shell starts, and nothing the terminal says back to it reaches the shell', async () => {
    const saved = 'old output\r\n\x1b[c\x1b]0;from the file\x07\x1b]7;file:///etc\x07';
    w.restored.set('s1', saved);
    const session = await w.openSession('s1', 'bash', '/work');
    const { term } = session;
    const spawning = session.spawnShell();
    await settle();
    await spawning;
    expect(w.screenAtSpawn.get('s1')).toBe(saved);
    // The terminal's own answer to the restored text does not count as the user's input.
    expect(session.untouchedSinceRestore).toBe(true);
    term.reportDirectory('file:///etc');  // reported while the restored text was parsed
    session.term.type('ls\r');
    expect(session.untouchedSinceRestore).toBe(false);
    await settle();
    expect(w.invoked('pty_write')).toEqual([{ id: 's1', data: 'ls\r' }]);
    expect(w.emitted).toEqual([]);
  });

  it('is nothing when the tab has none or its load fails; the shell starts all the same', async () => {
    w.restored.set('s2', new Error('unreadable'));
    for (const id of ['s1', 's2']) {
      const session = await w.openSession(id, 'bash', '/work');
      await session.spawnShell();
      expect(session.term.screen).toBe('');
      expect(session.ptyReady).toBe(true);
      expect(session.untouchedSinceRestore).toBe(false);
    }
    expect(w.invoked('pty_spawn')).toHaveLength(2);
    // Each new shell's first checkpoint is its empty terminal: the host journals its output from there.
    expect(w.firstCheckpoints).toEqual([['s1', 1, ''], ['s2', 2, '']]);
  });
});

describe('restored terminals in turn', () => {
  /** Two tabs with saved text sharing one order, `lead` first. */
  async function twoRestored() {
    const restores = new RestoreOrder({ setTimer: w.deps.setTimer, now: () => 0 });
    w.deps.restoreTurn = (id) => restores.turn(id);
    w.deps.shellPrinted = (id) => restores.printed(id);
    const read: string[] = [];
    const screenOf = w.deps.restoredScreen?.bind(w.deps);
    w.deps.restoredScreen = (id) => (read.push(id), screenOf?.(id) ?? null);
    restores.setLead('lead');
    // Longer than a piece, with a query in the middle whose answer must not reach the shell.
    const saved = (name: string) => `${name}:${'x'.repeat(RESTORE_SLICE)}\x1b[c${'y'.repeat(RESTORE_SLICE)}|`;
    w.restored.set('other', saved('other'));
    w.restored.set('lead', saved('lead'));
    const other = await w.openSession('other', 'bash', '/work');
    const lead = await w.openSession('lead', 'bash', '/work');
    const spawning = [other.spawnShell(), lead.spawnShell()];
    const output = (id: string, gen: number, data: string) => w.outputHandlers.get(id)?.({ gen, data, units: data.length });
    return { other, lead, saved, spawning, output, read };
  }

  it('starts the lead’s shell first; the other’s text and shell follow its first output, in the order of the stream', async () => {
    const { other, lead, saved, spawning, output, read } = await twoRestored();
    await settle();
    await settle();
    expect(w.invoked('pty_spawn').map((call) => (call as { id: string }).id)).toEqual(['lead']);
    expect(read).toEqual(['lead']);
    expect(other.term.screen).toBe('');
    expect(w.screenAtSpawn.get('lead')).toBe(saved('lead'));
    output('lead', lead.gen, 'lead$ ');
    await vi.advanceTimersByTimeAsync(5);
    await Promise.all(spawning);
    expect(w.invoked('pty_spawn').map((call) => (call as { id: string }).id)).toEqual(['lead', 'other']);
    output('other', other.gen, 'other$ ');
    await settle();
    expect(other.term.screen).toBe(`${saved('other')}other$ `);
    expect(lead.term.screen).toBe(`${saved('lead')}lead$ `);
    // What the terminals said back to their saved texts went nowhere.
    expect(w.invoked('pty_write')).toEqual([]);
    expect(w.firstCheckpoints.map(([id, , text]) => [id, text])).toEqual([['lead', saved('lead')], ['other', saved('other')]]);
  });

  it.each([
    ['fails to start', 'spawn'],
    ['is closed', 'close'],
  ])('lets the others go when the lead’s shell %s', async (_case, how) => {
    if (how === 'spawn') w.fake.failNextSpawn('no such program');
    const { other, lead, saved, spawning } = await twoRestored();
    await settle();
    await settle();
    if (how === 'close') await lead.dispose();
    await vi.advanceTimersByTimeAsync(5);
    await Promise.all(spawning);
    expect(other.ptyReady).toBe(true);
    expect(w.screenAtSpawn.get('other')).toBe(saved('other'));
  });
});

describe('a shell taken back from the page before', () => {
  const DA = '\x1b[c';
  const ANSWER = '\x1b[?1;2c';
  const utf8 = (text: string) => new TextEncoder().encode(text);
  const checkpoint = (offset: number | null, size: { cols: number; rows: number } | null = { cols: 120, rows: 40 }) => ({
    checkpoint: `screen${DA}`,
    offset,
    size,
    afterCheckpoint: '[journal][marker]',
    lostHere: '[lost here]',
  });

  /** The host's side of a shell it kept: it takes what the page writes. */
  async function kept(id: string) {
    await w.host.invoke('pty_spawn', { id, gen: 1, program: 'bash', args: [], cwd: '/', cols: 120, rows: 40 });
    w.fake.clearCalls();
  }

  /** Lets the terminal parse and the host answer until the session's launch is over. */
  async function launched(launching: Promise<void>): Promise<void> {
    const launch = { done: false };
    void launching.then(() => (launch.done = true));
    // A chunk written while the fake clock runs is parsed a fake millisecond later.
    for (let turn = 0; turn < 50 && !launch.done; turn++) await vi.advanceTimersByTimeAsync(1);
    await launching;
  }

  async function takenBack(id = 's1') {
    await kept(id);
    w.held.add(id);
    const session = await w.openSession(id, 'bash', '/work');
    await launched(session.spawnShell());
    const output = (data: string | Uint8Array) => {
      w.outputHandlers.get(id)?.({ gen: session.gen, data, units: data.length });
    };
    return { session, term: session.term, output };
  }

  it('is the same shell: its checkpoint and replayed output are drawn, what the terminal says to them goes nowhere', async () => {
    w.restored.set('s1', checkpoint(100));
    w.attachReply = { offset: 100, end: 110, lost: false };
    const { session, term, output } = await takenBack();
    expect(w.attached).toEqual([{ id: 's1', gen: session.gen, offset: 100 }]);
    output(utf8(`rep${DA}play`));
    await settle();
    output(utf8(`live${DA}`));
    await settle();
    // The fake shell echoes what it is sent after that.
    expect(term.screen.startsWith(`screen${DA}rep${DA}playlive${DA}`)).toBe(true);
    expect(w.invoked('pty_spawn')).toEqual([]);
    // Only the live query is answered, once.
    expect(w.invoked('pty_write')).toEqual([{ id: 's1', data: ANSWER }]);
    expect([term.cols, term.rows]).toEqual([120, 40]);
    expect(session).toMatchObject({ ptyReady: true, spawned: true, untouchedSinceRestore: false });
    expect(session.checkpointPlace()).toEqual({ gen: session.gen, offset: 117, cols: 120, rows: 40 });
    expect(w.firstCheckpoints).toEqual([]);
  });

  it.each<[string, (string | Uint8Array)[], number, number]>([
    ['a piece that holds the replay\u2019s end and live output', [utf8(`${DA}ab${DA}`)], 15, 1],
    ['replay cut inside a piece of text: all of it counts as replayed', [`${DA}ab${DA}`], 15, 0],
    ['a replay that ends before the first piece', [utf8(`x${DA}`)], 10, 1],
    ['two pieces, the replay ending between them', [utf8(DA), utf8(DA)], 13, 1],
  ])('answers only live queries: %s', async (_what, pieces, end, answers) => {
    w.restored.set('s1', checkpoint(10));
    w.attachReply = { offset: 10, end, lost: false };
    const { output } = await takenBack();
    for (const piece of pieces) output(piece);
    await settle();
    expect(w.invoked('pty_write')).toHaveLength(answers);
  });

  it('queues what the user types while a new shell\u2019s restored text is parsed, and sends it once the shell runs', async () => {
    w.restored.set('s1', checkpoint(10));
    const session = await w.openSession('s1', 'bash', '/work');
    const { term } = session;
    term.whileParsing = (text) => {
      if (text.startsWith('screen')) term.type('pwd\r');
    };
    await launched(session.spawnShell());
    await settle();
    expect(w.invoked('pty_write')).toEqual([{ id: 's1', data: 'pwd\r' }]);
    expect(session.untouchedSinceRestore).toBe(false);
  });

  /** A shell being taken back whose pty_attach waits for the host's answer; `answer` gives it. */
  async function attaching(beforeLaunch?: (term: FakeTerminal) => void) {
    w.restored.set('s1', checkpoint(0));
    let release = (): void => undefined;
    w.attachGate = new Promise((resolve) => (release = resolve));
    await kept('s1');
    w.held.add('s1');
    const session = await w.openSession('s1', 'bash', '/work');
    beforeLaunch?.(session.term);
    const launching = session.spawnShell();
    await settle();
    const answer = async (reply: { offset: number; end: number; lost: boolean }) => {
      w.attachReply = reply;
      release();
      await launched(launching);
      await settle();
    };
    return { session, answer };
  }

  it('holds output that comes before the host said where the replay ends, and replays it then', async () => {
    const { session, answer } = await attaching();
    w.outputHandlers.get('s1')?.({ gen: session.gen, data: utf8(DA), units: 3 });
    expect(session.term.screen).toBe(`screen${DA}`);
    expect(session.checkpointPlace()).toBeNull();
    await answer({ offset: 0, end: 3, lost: false });
    await settle();
    expect(session.term.screen).toBe(`screen${DA}${DA}`);
    expect(w.invoked('pty_write')).toEqual([]);
  });

  it('sends what the user types or pastes while the checkpoint and the replay are parsed, in order; drops only the terminal\u2019s answers', async () => {
    const PASTE = '\x1b[200~ls -l\x1b[201~';
    const typing = new Map([
      [`screen${DA}`, 'ec'],
      [`rep${DA}play`, 'ho '],
      [`re${DA}`, PASTE],
      [`live${DA}`, '\r'],
    ]);
    const { session, answer } = await attaching((term) => {
      term.whileParsing = (text) => {
        const keys = typing.get(text);
        if (keys !== undefined) term.type(keys);
      };
    });
    const output = (text: string) => w.outputHandlers.get('s1')?.({ gen: session.gen, data: utf8(text), units: text.length });
    // The host replays what followed the checkpoint; the shell's echo of the keys comes after it, live.
    output(`rep${DA}play`);
    output(`re${DA}`);
    await answer({ offset: 0, end: 15, lost: false });
    output(`live${DA}`);
    await settle();
    expect(w.invoked('pty_write')).toEqual(['ec', 'ho ', PASTE, ANSWER, '\r'].map((data) => ({ id: 's1', data })));
  });

  it('shows the end of a shell that ended while no page had it after its output, also when the end comes first', async () => {
    const { session, answer } = await attaching();
    w.outputHandlers.get('s1')?.({ gen: session.gen, data: utf8('last words'), units: 10 });
    w.fake.exit('s1');
    await settle();
    await answer({ offset: 0, end: 10, lost: false });
    expect(session.term.screen).toBe(`screen${DA}last words${EXIT_NOTICE}`);
    expect(session.state).toBe('exited');
  });

  it('says where output was lost when the host kept too little, and counts on from what it kept', async () => {
    w.restored.set('s1', checkpoint(100));
    w.attachReply = { offset: 5000, end: 6000, lost: true };
    const { session, term } = await takenBack();
    expect(term.screen).toBe(`screen${DA}[lost here]`);
    expect(session.checkpointPlace()?.offset).toBe(5000);
  });

  it('asks for the whole stream when no checkpoint says where it stands, and draws it at the size it has', async () => {
    w.restored.set('s1', checkpoint(null, null));
    w.attachReply = { offset: 0, end: 0, lost: false };
    const { session, term } = await takenBack();
    expect(w.attached).toEqual([{ id: 's1', gen: session.gen, offset: 0 }]);
    expect([term.cols, term.rows]).toEqual([80, 24]);
    const none = await takenBack('s2');
    expect(w.attached[1]).toEqual({ id: 's2', gen: none.session.gen, offset: 0 });
    expect(none.term.screen).toBe('');
  });

  it('becomes a new shell under what its checkpoint and the host\u2019s journal showed when the host has it no more', async () => {
    w.restored.set('s1', checkpoint(100));
    w.attachReply = 'no such pty';
    w.held.add('s1');
    const session = await w.openSession('s1', 'bash', '/work');
    await launched(session.spawnShell());
    expect(w.attached).toHaveLength(1);
    expect(w.screenAtSpawn.get('s1')).toBe(`screen${DA}[journal][marker]`);
    expect(w.invoked('pty_spawn')).toHaveLength(1);
    expect(w.firstCheckpoints).toEqual([['s1', session.gen, `screen${DA}[journal][marker]`]]);
    expect(w.invoked('pty_write')).toEqual([]);
  });

  it('is asked for once: a tab not kept by the host starts its shell under its restored text, its first checkpoint', async () => {
    w.restored.set('s1', checkpoint(100));
    const session = await w.openSession('s1', 'bash', '/work');
    await launched(session.spawnShell());
    expect(w.attached).toEqual([]);
    expect(w.screenAtSpawn.get('s1')).toBe(`screen${DA}[journal][marker]`);
    expect(w.firstCheckpoints).toEqual([['s1', session.gen, `screen${DA}[journal][marker]`]]);
    expect(session.checkpointPlace()).toEqual({ gen: session.gen, offset: 0, cols: 80, rows: 24 });
  });
});

describe('output', () => {
  it('is written while the view is shown, held back in order while it is not, and written on return', async () => {
    const { session, term } = await w.running();
    w.fake.print('s1', 'one ');
    await settle();
    term.attached = false;
    w.fake.print('s1', 'two ');
    w.fake.print('s1', 'three');
    await settle();
    expect(term.screen).toBe('one ');
    term.attached = true;
    session.flushPendingOutput();
    session.flushPendingOutput();
    expect(term.screen).toBe('one two three');
    expect(session.pendingOutput).toBe('');
  });

  it('acknowledges output once the terminal has parsed it, and held-back output as it is held', async () => {
    const { session, term } = await w.running();
    w.fake.print('s1', 'shown 中🙂');
    await vi.advanceTimersByTimeAsync(10);
    term.attached = false;
    w.fake.print('s1', 'held');
    await vi.advanceTimersByTimeAsync(10);
    // UTF-16 code units, as the host counts them: the emoji is two.
    expect(w.invoked('pty_ack')).toEqual([
      { id: 's1', gen: session.gen, chars: 'shown 中🙂'.length },
      { id: 's1', gen: session.gen, chars: 4 },
    ]);
  });

  it('writes pulled UTF-8 bytes as they are, holds them back as text, and acknowledges the units the host counted', async () => {
    const { session, term } = await w.running();
    const pulled = (text: string) =>
      w.outputHandlers.get('s1')?.({ gen: session.gen, data: new TextEncoder().encode(text), units: text.length });
    pulled('shown 中🙂 ');
    await vi.advanceTimersByTimeAsync(10);
    term.attached = false;
    pulled('held é');
    pulled('stranger');
    w.outputHandlers.get('s1')?.({ gen: session.gen + 1, data: new TextEncoder().encode('other'), units: 5 });
    await vi.advanceTimersByTimeAsync(10);
    expect(session.pendingOutput).toBe('held éstranger');
    term.attached = true;
    session.flushPendingOutput();
    expect(term.screen).toBe('shown 中🙂 held éstranger');
    expect(w.invoked('pty_ack').map((a) => a.chars)).toEqual([10, 6, 8]);
  });

  const cuts: [string, string, number][] = [
    ['a two-byte character cut after its first byte', 'café au lait', 4],
    ['a three-byte character cut after its first byte', 'x中y', 2],
    ['a three-byte character cut after its second byte', 'x中y', 3],
    ['an emoji cut after its first byte', 'a🙂b', 2],
    ['an emoji cut before its last byte', 'a🙂b', 4],
  ];
  it.each(cuts.flatMap(([name, text, cut]) => [false, true].map((back) => [name, back, text, cut] as const)))(
    'holds back %s whole (the view back between the pieces: %s)',
    async (_name, backBetween, text, cut) => {
      const { session, term } = await w.running();
      const bytes = new TextEncoder().encode(text);
      const pull = (data: Uint8Array) => w.outputHandlers.get('s1')?.({ gen: session.gen, data, units: 0 });
      term.attached = false;
      pull(bytes.subarray(0, cut));
      if (backBetween) {
        term.attached = true;
        session.flushPendingOutput();
      }
      pull(bytes.subarray(cut));
      await vi.advanceTimersByTimeAsync(10);
      if (!backBetween) expect(session.pendingOutput).toBe(text);
      term.attached = true;
      session.flushPendingOutput();
      expect(term.screen).toBe(text);
    },
  );

  it('ignores events of another generation with the same id', async () => {
    const { term } = await w.running();
    // The host ends this shell, and a newer host session takes the id.
    await w.host.invoke('pty_kill', { id: 's1' });
    await w.host.invoke('pty_spawn', { id: 's1', gen: 9, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 });
    w.fake.print('s1', 'stranger');
    w.fake.exit('s1');
    await settle();
    expect(term.screen).toBe(EXIT_NOTICE);
  });

  it('shows the end of the shell also while the view is away, before the output held back', async () => {
    const { session, term } = await w.running();
    term.attached = false;
    w.fake.print('s1', 'last words');
    w.fake.exit('s1');
    await settle();
    expect(term.screen).toBe(EXIT_NOTICE);
    term.attached = true;
    session.flushPendingOutput();
    expect(term.screen).toBe(`${EXIT_NOTICE}last words`);
  });

  const ESC = '\x1b';
  const LIMIT = HELD_OUTPUT_LIMIT;
  it.each<[string, string, string, string]>([
    ['under the limit', 'abc', 'def', 'abcdef'],
    ['exactly at the limit', 'a'.repeat(LIMIT - 1), 'b', `${'a'.repeat(LIMIT - 1)}b`],
    ['past it without an escape', 'a'.repeat(LIMIT), 'bc', `${'a'.repeat(LIMIT - 2)}bc`],
    ['past it, cut at the first escape kept', 'a'.repeat(LIMIT), `x${ESC}[31mred${ESC}[0m`, `${ESC}[31mred${ESC}[0m`],
    ['past it, an escape kept only as the last character', `${ESC}[1m${'a'.repeat(LIMIT)}`, ESC, ESC],
    ['past it, an escape only in what is dropped', `${ESC}[1m${'a'.repeat(LIMIT)}`, 'z', `${'a'.repeat(LIMIT - 1)}z`],
    ['past it, kept text beginning at an escape', `xy${ESC}${'a'.repeat(LIMIT - 2)}`, ESC, `${ESC}${'a'.repeat(LIMIT - 2)}${ESC}`],
  ])('held back %s', (_name, held, data, expected) => {
    const kept = holdOutput(held, data);
    expect(kept.length).toBe(expected.length);
    expect(kept).toBe(expected);
  });

  it('keeps at most the limit for a terminal that stays hidden, starting at an escape', async () => {
    const { session, term } = await w.running();
    term.attached = false;
    const chunk = `${ESC}[32m${'x'.repeat(60_000)}${ESC}[0m\r\n`;
    for (let i = 0; i < 12; i++) w.fake.print('s1', chunk);
    await settle();
    expect(session.pendingOutput.length).toBeLessThanOrEqual(LIMIT);
    expect(session.pendingOutput.startsWith(`${ESC}[`)).toBe(true);
    expect(session.pendingOutput.endsWith(chunk)).toBe(true);
  });
});

describe('input', () => {
  it('sends nothing and writes nothing once the shell has ended', async () => {
    const { session, term } = await w.running();
    w.fake.exit('s1');
    await settle();
    w.fake.clearCalls();
    term.type('ls\r');
    term.mouse('\x1b[M !!');
    term.cols = 120;
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(w.fake.calls()).toEqual([]);
    expect(term.screen).toBe(EXIT_NOTICE);
  });

  it('tells the user once when the shell stops taking input, and drops what follows', async () => {
    const { session, term } = await w.running();
    w.fake.closeInput('s1');
    term.type('a');
    term.type('b');
    await settle();
    term.type('c');
    await settle();
    expect(term.screen).toBe(CONNECTION_LOST_NOTICE);
    expect(w.invoked('pty_write')).toHaveLength(2);
    expect(session.alive).toBe(false);
  });

  // The host tears an exited shell down once it has read its last output, which the page may not have
  // written yet: a key typed meanwhile finds no session, and the output and the end still come, in order.
  const OUTPUT = '\x1b[31mred\x1b[0m\r\n';
  it.each([
    ['the shell has ended on the host', 'no such pty', `${OUTPUT}${EXIT_NOTICE}`],
    ['its input stopped', 'pty closed', `${CONNECTION_LOST_NOTICE}${OUTPUT}${EXIT_NOTICE}`],
    ['the channel broke', 'message handler gone', `${CONNECTION_LOST_NOTICE}${OUTPUT}${EXIT_NOTICE}`],
  ])('after a key the host refused as %s, what follows is the output and its end', async (_name, failure, screen) => {
    const { session, term } = await w.running();
    w.writeFailure = failure;
    term.type('q');
    await settle();
    w.fake.print('s1', OUTPUT);
    w.fake.exit('s1');
    await settle();
    w.writeFailure = null;
    term.type('x');
    await settle();
    expect(term.screen).toBe(screen);
    expect(w.invoked('pty_write')).toEqual([]);
    expect(session.alive).toBe(false);
  });

  it('only logs a queued write that fails', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    const release = w.holdSpawn();
    const spawning = session.spawnShell();
    session.term.type('x');
    w.writeFailure = 'pty closed';
    release();
    await spawning;
    await settle();
    w.writeFailure = null;
    session.term.type('y');
    await settle();
    expect(w.logged).toEqual(['queued write failed']);
    expect(session.alive).toBe(true);
    expect(session.term.screen).toBe('y');
  });

  it('sends mouse reports as bytes', async () => {
    const { term } = await w.running();
    term.mouse('\x1b[M\u00ff\u0141');
    await settle();
    expect(w.invoked('pty_write_binary')).toEqual([{ id: 's1', data: [27, 91, 77, 255, 0x41] }]);
  });
});

describe('titles', () => {
  it.each<[string, string, boolean]>([
    ['a plain title', 'vim notes.md', true],
    ['leading and trailing spaces, kept', '  build  ', true],
    ['an empty title', '', false],
    ['only spaces', '   ', false],
    ['only tabs and new lines', '\t\n', false],
  ])('%s', async (_name, title, reported) => {
    const { term } = await w.running();
    term.title(title);
    expect(w.emitted).toEqual(reported ? [['varnokel:title', { id: 's1', title }]] : []);
  });

  it('reports no title of a disposed session', async () => {
    const { term } = await w.running();
    await w.disposeSession('s1');
    term.title('late');
    expect(w.emitted).toEqual([]);
  });
});

describe('the working directory', () => {
  const cwdReads = () => w.invoked('pty_cwd').length;

  it('is read once the output after an entered command line has been quiet, and reported when it changed', async () => {
    const { session, term } = await w.running();
    w.fake.chdir('s1', '/tmp/x');
    term.type('cd /tmp/x');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS * 2);
    expect(cwdReads()).toBe(0);
    term.type('\r');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS - 50);
    w.fake.print('s1', 'prompt$ ');
    await vi.advanceTimersByTimeAsync(READ_QUIET_MS - 50);
    expect(cwdReads()).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(w.directories).toEqual([['s1', '/tmp/x']]);
    // The same directory again is no change; a removed one tells nothing.
    term.type('\r');
    w.fake.chdir('s1', null);
    term.type('true\r');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    expect(w.directories).toEqual([['s1', '/tmp/x']]);
    expect(await session.workingDirectory()).toBeNull();
    w.fake.chdir('s1', '/srv');
    expect(await session.workingDirectory()).toBe('/srv');
    expect(w.directories).toEqual([
      ['s1', '/tmp/x'],
      ['s1', '/srv'],
    ]);
  });

  it('is read at the latest a while after Enter while a command keeps printing', async () => {
    const { term } = await w.running();
    w.fake.chdir('s1', '/build');
    term.type('make\r');
    for (let t = 0; t < READ_LATEST_MS; t += READ_QUIET_MS / 2) {
      w.fake.print('s1', 'compiling\r\n');
      await vi.advanceTimersByTimeAsync(READ_QUIET_MS / 2);
    }
    expect(w.directories).toEqual([['s1', '/build']]);
  });

  it('follows the shell’s own reports of this machine, and then reads nothing from the host', async () => {
    const { session, term } = await w.running();
    term.reportDirectory('file://box/home/ana/my%20src');
    term.reportDirectory('file://elsewhere/home/remote');
    term.reportDirectory('file://box/tmp%0Ax');
    expect(w.directories).toEqual([['s1', '/home/ana/my src']]);
    w.fake.chdir('s1', '/not/the/report');
    term.type('cd\r');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    expect(await session.workingDirectory()).toBe('/home/ana/my src');
    expect(cwdReads()).toBe(0);
  });

  it('is not read for a shell that is not running, nor reported after the session is gone', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    expect(await session.workingDirectory()).toBeNull();
    const { term } = await w.running('s2');
    term.type('cd /x\r');
    await w.disposeSession('s2');
    await vi.advanceTimersByTimeAsync(READ_LATEST_MS);
    term.reportDirectory('file:///y');
    expect(cwdReads()).toBe(0);
    expect(w.directories).toEqual([]);
  });
});

describe('copy and paste keys', () => {
  it.each<[string, Partial<KeyEventLike>, string, { toTerminal: boolean; prevented: boolean }, string, string]>([
    // name, key, selection before, hook result, clipboard after, selection after
    ['Ctrl+C with a selection copies', { ctrlKey: true }, 'sel', { toTerminal: false, prevented: true }, 'sel', ''],
    ['Ctrl+C without a selection interrupts', { ctrlKey: true }, '', { toTerminal: true, prevented: false }, '', ''],
    ['Ctrl+Shift+C copies', { ctrlKey: true, shiftKey: true, key: 'C' }, 'sel', { toTerminal: false, prevented: true }, 'sel', ''],
    ['Ctrl+Shift+C without a selection does nothing', { ctrlKey: true, shiftKey: true, key: 'C' }, '', { toTerminal: false, prevented: true }, '', ''],
    ['Ctrl+V pastes', { ctrlKey: true, key: 'v' }, 'sel', { toTerminal: false, prevented: false }, '', 'sel'],
    ['Ctrl+Shift+V pastes', { ctrlKey: true, shiftKey: true, key: 'V' }, '', { toTerminal: false, prevented: false }, '', ''],
    ['Ctrl+Alt+C goes to the terminal', { ctrlKey: true, altKey: true }, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
    ['the release of Ctrl+C goes to the terminal', { type: 'keyup', ctrlKey: true }, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
    ['C alone goes to the terminal', {}, 'sel', { toTerminal: true, prevented: false }, '', 'sel'],
  ])('%s', async (_name, key, selection, result, copied, selectionAfter) => {
    const { term } = await w.running();
    term.selection = selection;
    expect(term.key(key)).toEqual(result);
    await settle();
    expect(w.clipboard.text).toBe(copied);
    expect(term.selection).toBe(selectionAfter);
  });

  it('keeps the selection and logs when the clipboard refuses', async () => {
    const { term } = await w.running();
    term.selection = 'sel';
    w.clipboard.failure = new Error('denied');
    expect(term.key({ ctrlKey: true })).toEqual({ toTerminal: false, prevented: true });
    await settle();
    expect(term.selection).toBe('sel');
    expect(w.logged).toEqual(['copy failed']);
  });
});

describe('the bell and copy on select, as the preferences say', () => {
  it.each<['visual' | 'sound' | 'none', number, number]>([
    ['visual', 1, 0],
    ['sound', 0, 1],
    ['none', 0, 0],
  ])('a bell with the %s style flashes %i times and beeps %i times', async (style, flashes, beeps) => {
    const { term } = await w.running();
    w.bell = style;
    term.ring();
    expect([term.flashes, w.beeps]).toEqual([flashes, beeps]);
  });

  it.each<[boolean, string, string]>([
    [true, 'ls -la', 'ls -la'],
    [true, '', ''],
    [false, 'ls -la', ''],
  ])('with copy on select %s, selecting %j copies %j', async (on, selected, copied) => {
    const { term } = await w.running();
    w.copyOnSelect = on;
    term.select(selected);
    await settle();
    expect(w.clipboard.text).toBe(copied);
  });

  it('stops ringing and copying once the tab is closed', async () => {
    const { session, term } = await w.running();
    w.copyOnSelect = true;
    await session.dispose();
    term.ring();
    term.select('gone');
    await settle();
    expect([term.flashes, w.clipboard.text]).toEqual([0, '']);
  });
});

describe('size reports', () => {
  it('reports a burst of changes once, with the last size, after the last change', async () => {
    const { session, term } = await w.running();
    for (const cols of [90, 100, 110]) {
      term.cols = cols;
      session.scheduleResize();
      await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS - 1);
    }
    expect(w.invoked('pty_resize')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.invoked('pty_resize')).toEqual([{ id: 's1', cols: 110, rows: 24 }]);
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(w.invoked('pty_resize')).toHaveLength(1);
    expect(w.fake.sessions()).toMatchObject([{ cols: 110, rows: 24 }]);
  });

  it('reports nothing before the spawn', async () => {
    const session = await w.openSession('s1', 'bash', '/work');
    session.term.cols = 100;
    session.scheduleResize();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(w.invoked('pty_resize')).toEqual([]);
  });
});

describe("the shell's command reports", () => {
  const osc = (body: string) => `\x1b]133;${body}\x07`;

  it('give each command mark its duration, also when the terminal parses the output within the write', async () => {
    const { term } = await w.running();
    w.clock = 1_000;
    w.fake.print('s1', `${osc('A')}$ ${osc('B')}`);
    w.fake.print('s1', `make\r\n${osc('C')}`);
    await settle();
    w.clock = 3_500;
    // The end and the next prompt in one chunk, as the first output after a key press arrives.
    w.fake.print('s1', `done\r\n${osc('D;2')}${osc('A')}$ `);
    await settle();
    w.clock = 4_000;
    w.fake.print('s1', `${osc('B')}true\r\n${osc('C')}${osc('D;0')}`);
    await settle();
    expect(term.markDurations).toEqual([2_500, 0]);
    expect(w.commandEvents).toEqual([
      ['s1', { kind: 'commandEnd', exitCode: 2, durationMs: 2_500 }],
      ['s1', { kind: 'commandEnd', exitCode: 0, durationMs: 0 }],
    ]);
  });

  it('are read from output held back for a hidden terminal, its marks made when it is shown', async () => {
    const { term } = await w.running();
    term.attached = false;
    w.fake.print('s1', `${osc('A')}$ ${osc('B')}false\r\n${osc('C')}`);
    await settle();
    w.clock = 12_000;
    w.fake.print('s1', osc('D;1'));
    await settle();
    expect(w.commandEvents).toEqual([['s1', { kind: 'commandEnd', exitCode: 1, durationMs: 12_000 }]]);
    expect(term.markDurations).toEqual([]);
  });
});
