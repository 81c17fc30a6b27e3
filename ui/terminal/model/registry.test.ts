import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_TERMINAL_LOOK } from './options';
import { SessionRegistry } from './registry';
import { RESIZE_DELAY_MS } from './session';
import { FakeTerminal, SessionWorld } from '../testing/sessionWorld';

let w: SessionWorld;
let registry: SessionRegistry<FakeTerminal>;

beforeEach(() => {
  vi.useFakeTimers();
  w = new SessionWorld(() => vi.advanceTimersByTimeAsync(0));
  registry = new SessionRegistry(w.deps);
  w.opener = registry;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it('creates the terminal as configured and counts generations from 1 across the run', async () => {
    registry.setTerminalPalette({ background: '#141214' });
    const first = await registry.openSession('s1', 'bash', '/a');
    expect(first).toMatchObject({ alive: true, spawned: false, ptyReady: false, fontSize: 14, shellKey: 'bash', cwd: '/a' });
    const second = await registry.openSession('s2', 'sh', '/b');
    await registry.disposeSession('s1');
    const again = await registry.openSession('s1', 'bash', '/a');
    expect([first.gen, second.gen, again.gen]).toEqual([1, 2, 3]);
    expect(first.term.setup).toMatchObject({
      fontFamily: "'Cascadia Mono', 'Cascadia Code', Consolas, 'Segoe UI Symbol', monospace",
      fontSize: 14,
      cursorBlink: true,
      scrollback: 5000,
      palette: { background: '#141214' },
    });
  });

  it('counts from where the page says, so a reloaded page reusing an id does not repeat a generation', async () => {
    const reloaded = new SessionRegistry({ ...w.deps, firstGeneration: 1_765_900_000_000_000 });
    const session = await reloaded.openSession('s1', 'bash', '/a');
    expect(session.gen).toBe(1_765_900_000_000_001);
    await session.spawnShell();
    expect(w.invoked('pty_spawn')).toMatchObject([{ id: 's1', gen: 1_765_900_000_000_001 }]);
  });

  it('returns the registered session for an id, also while it is still subscribing, ignoring shell and directory', async () => {
    const opening = registry.openSession('s1', 'bash', '/a');
    const meanwhile = registry.openSession('s1', 'sh', '/b');
    const [first, second] = await Promise.all([opening, meanwhile]);
    expect(second).toBe(first);
    expect(await registry.openSession('s1', 'sh', '/c')).toBe(first);
    expect(w.terms).toHaveLength(1);
    expect(first).toMatchObject({ shellKey: 'bash', cwd: '/a' });
    expect(registry.findSession('s1')).toBe(first);
    expect(registry.findSession('s2')).toBeUndefined();
  });

  it('drops the subscriptions of a session disposed while it subscribed', async () => {
    const opening = registry.openSession('s1', 'bash', '/a');
    const disposing = registry.disposeSession('s1');
    await Promise.all([opening, disposing]);
    const ops = w.fake.calls().filter((c) => c.op !== 'invoke').map((c) => c.op);
    expect(ops.filter((op) => op === 'listen').length).toBe(ops.filter((op) => op === 'unlisten').length);
  });

  it('gives the current palette to every terminal, now and later', async () => {
    const { term: before } = await w.running('s1');
    registry.setTerminalPalette({ background: '#ffffff', foreground: '#1b1b1e' });
    const { term: after } = await w.running('s2');
    expect(before.palette).toEqual({ background: '#ffffff', foreground: '#1b1b1e' });
    expect(after.palette).toEqual({ background: '#ffffff', foreground: '#1b1b1e' });
  });
});

describe('links', () => {
  it('raises the open-link event with the link text', async () => {
    const { term } = await w.running();
    term.setup.onLink('https://example.com/x');
    expect(w.emitted).toEqual([['varnokel:open-link', 'https://example.com/x']]);
  });
});

describe('clipboard writes from programs', () => {
  it('puts the copy on the clipboard and then raises its event; a failed write only logs', async () => {
    const { term } = await w.running();
    term.setup.onClipboardWrite('from tmux', 9);
    await vi.waitFor(() => expect(w.emitted).toEqual([['varnokel:program-copied', 9]]));
    expect(w.clipboard.text).toBe('from tmux');
    w.clipboard.failure = new Error('denied');
    term.setup.onClipboardWrite('again', 5);
    await vi.waitFor(() => expect(w.logged).toContain("terminal: a program's clipboard write failed"));
    expect(w.emitted).toHaveLength(1);
  });
});

describe('disposing', () => {
  it('kills the shell, cancels the subscriptions and a pending report, then frees the terminal', async () => {
    const { session, term } = await w.running();
    term.cols = 100;
    session.scheduleResize();
    const disposing = registry.disposeSession('s1');
    expect(registry.findSession('s1')).toBeUndefined();
    expect(session).toMatchObject({ alive: false, disposed: true, state: 'disposed' });
    expect(term.disposed).toBe(false);
    await disposing;
    await registry.disposeSession('s1');
    expect(term.disposed).toBe(true);
    expect(w.invoked('pty_kill')).toEqual([{ id: 's1' }]);
    expect(w.fake.calls().filter((c) => c.op === 'unlisten')).toHaveLength(2);
    w.fake.clearCalls();
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS * 2);
    expect(w.fake.calls()).toEqual([]);
    expect(term.screen).toBe('');
  });

  it('sends the kill also for a session that never spawned', async () => {
    await registry.openSession('s1', 'bash', '/work');
    await registry.disposeSession('s1');
    expect(w.invoked('pty_kill')).toEqual([{ id: 's1' }]);
    expect(w.invoked('pty_spawn')).toEqual([]);
  });
});

describe('font sizes', () => {
  it('reaches every terminal at once, and fits and reports only those shown', async () => {
    const { session: shown, term: shownTerm } = await w.running('s1');
    const { session: hidden, term: hiddenTerm } = await w.running('s2');
    shownTerm.container = { left: 0, right: 600, width: 600, height: 300 };
    // A tab that is not selected: the docking layout hides its pane.
    hiddenTerm.container = { left: 0, right: 0, width: 0, height: 0 };
    registry.setGlobalFontSize(20);
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect([shown.fontSize, hidden.fontSize, hiddenTerm.fontSize]).toEqual([20, 20, 20]);
    expect([hiddenTerm.cols, hiddenTerm.rows]).toEqual([80, 24]);
    // 20-pixel text: 12 x 24 cells, 14 pixels kept for the scroll bar.
    expect(w.invoked('pty_resize')).toEqual([{ id: 's1', cols: 48, rows: 12 }]);
  });

  it('sets one terminal within 8 to 24, fits it and reports its grid, until the next global change', async () => {
    const { session, term } = await w.running('s1');
    const { session: other } = await w.running('s2');
    term.container = { left: 0, right: 600, width: 600, height: 300 };
    for (const [asked, given] of [
      [20, 20],
      [30, 24],
      [2, 8],
    ] as const) {
      registry.setSessionFontSize(session, asked);
      expect([session.fontSize, term.fontSize, other.fontSize]).toEqual([given, given, 14]);
    }
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    // 8-pixel text: 4.8 x 9.6 cells.
    expect(w.invoked('pty_resize')).toEqual([{ id: 's1', cols: 122, rows: 31 }]);
    registry.setGlobalFontSize(14);
    expect([session.fontSize, other.fontSize]).toEqual([14, 14]);
  });
});

describe('the preferences\' look', () => {
  it('reaches every terminal and later ones, and refits only those shown to the new cell size', async () => {
    const { term: shownTerm } = await w.running('s1');
    const { term: hiddenTerm } = await w.running('s2');
    shownTerm.container = { left: 0, right: 600, width: 600, height: 300 };
    hiddenTerm.container = { left: 0, right: 0, width: 0, height: 0 };
    const look = { ...DEFAULT_TERMINAL_LOOK, fontFamily: '"Noto Mono", monospace', lineHeight: 2, cursorStyle: 'bar' as const };
    registry.setTerminalLook(look);
    await vi.advanceTimersByTimeAsync(RESIZE_DELAY_MS);
    expect([shownTerm.look, hiddenTerm.look]).toEqual([look, look]);
    expect([hiddenTerm.cols, hiddenTerm.rows]).toEqual([80, 24]);
    // 14-pixel text at twice the line height: 8.4 x 33.6 cells.
    expect(w.invoked('pty_resize')).toEqual([{ id: 's1', cols: 69, rows: 8 }]);
    const { term: later } = await w.running('s3');
    expect(later.look).toEqual(look);
  });
});
