import { describe, expect, it } from 'vitest';
import { CloseGuard, closeQuestionText } from './closeGuard';

function guard(running: Record<string, string | null | Error>, enabled = true) {
  const logged: string[] = [];
  const g = new CloseGuard({
    enabled: () => enabled,
    foreground: (id) => {
      const program = running[id] ?? null;
      return program instanceof Error ? Promise.reject(program) : Promise.resolve(program);
    },
    log: (message) => logged.push(message),
  });
  return { g, logged };
}

/** Lets the guard's reads of the host settle. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('closing terminals that run a program', () => {
  it.each<[string, Record<string, string | null | Error>, number]>([
    ['all at their prompt', { a: null, b: null }, 0],
    ['one the host cannot tell about', { a: new Error('no such pty') }, 1],
  ])('closes at once with %s', async (_, running, logs) => {
    const { g, logged } = guard(running);
    expect(await g.mayClose(Object.keys(running))).toBe(true);
    expect(g.getState()).toBeNull();
    expect(logged).toHaveLength(logs);
  });

  it('asks nothing when the preference is off', async () => {
    const { g } = guard({ a: 'sleep' }, false);
    expect(await g.mayClose(['a'])).toBe(true);
  });

  it.each<[boolean]>([[true], [false]])('asks, naming each program once, and gives the answer (close: %s)', async (close) => {
    const { g } = guard({ a: 'sleep', b: null, c: 'vim', d: 'sleep' });
    const answer = g.mayClose(['a', 'b', 'c', 'd']);
    await settle();
    expect(g.getState()).toEqual({ terminals: 4, programs: ['sleep', 'vim'] });
    if (close) g.confirm();
    else g.cancel();
    expect(await answer).toBe(close);
    expect(g.getState()).toBeNull();
  });

  it('cancels a question that a second one replaces', async () => {
    const { g } = guard({ a: 'sleep', b: 'top' });
    const first = g.mayClose(['a']);
    await settle();
    const second = g.mayClose(['b']);
    await settle();
    expect(await first).toBe(false);
    expect(g.getState()?.programs).toEqual(['top']);
    g.confirm();
    expect(await second).toBe(true);
  });

  it.each<[number, string[], string, string]>([
    [1, ['sleep'], 'Close this terminal?', '“sleep” is still running. Closing ends it.'],
    [3, ['sleep', 'vim'], 'Close 3 terminals?', '“sleep”, “vim” are still running. Closing ends them.'],
  ])('words the question for %i terminals running %j', (terminals, programs, title, text) => {
    expect(closeQuestionText({ terminals, programs })).toEqual({ title, text });
  });
});
