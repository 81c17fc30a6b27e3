import { describe, expect, it, vi } from 'vitest';
import type { Pulled } from './model/contract';
import { OutputPuller, PULL_RETRY_MS } from './outputPull';

/** A host whose answers the test hands out one by one; each pull waits for the next. */
function scriptedHost() {
  const waiting: { id: string; signal: AbortSignal; answer: (p: Pulled) => void; fail: (e: unknown) => void }[] = [];
  const pull = (id: string, signal: AbortSignal) =>
    new Promise<Pulled>((resolve, reject) => {
      waiting.push({ id, signal, answer: resolve, fail: reject });
      signal.addEventListener('abort', () => reject(new Error('aborted')));
    });
  const next = async () => {
    await vi.waitFor(() => expect(waiting.length).toBeGreaterThan(0));
    const first = waiting.shift();
    if (first === undefined) throw new Error('no pull');
    return first;
  };
  return { pull, waiting, next };
}

const bytes = (text: string) => new TextEncoder().encode(text);
const output = (gen: number, text: string): Pulled => ({
  kind: 'output',
  payload: { gen, data: bytes(text), units: text.length },
});

describe('pulled output', () => {
  it('hands on output in order, then the end, with one request at a time for all listeners', async () => {
    const host = scriptedHost();
    const puller = new OutputPuller(host.pull, () => Promise.resolve());
    const seen: string[] = [];
    puller.onOutput('s1', (p) => seen.push(`out ${String(p.gen)} ${new TextDecoder().decode(p.data as Uint8Array)}`));
    puller.onExit('s1', (p) => seen.push(`exit ${String(p.gen)}`));
    puller.onExit('s1', () => seen.push('second exit listener'));
    for (const answer of [output(2, 'one'), { kind: 'none' } as const, output(2, 'two'), { kind: 'end', gen: 2 } as const]) {
      const request = await host.next();
      expect(host.waiting).toEqual([]);
      expect(request.id).toBe('s1');
      request.answer(answer);
    }
    await host.next();
    expect(seen).toEqual(['out 2 one', 'out 2 two', 'exit 2', 'second exit listener']);
  });

  it('stops pulling once the last listener leaves, and a new listener starts again', async () => {
    const host = scriptedHost();
    const puller = new OutputPuller(host.pull, () => Promise.resolve());
    const seen: string[] = [];
    const offOutput = puller.onOutput('s1', () => seen.push('output'));
    const offExit = puller.onExit('s1', () => seen.push('exit'));
    const first = await host.next();
    offOutput();
    expect(first.signal.aborted).toBe(false);
    offExit();
    offExit();
    expect(first.signal.aborted).toBe(true);
    first.answer(output(1, 'late'));
    puller.onOutput('s1', (p) => seen.push(`again ${String(p.units)}`));
    (await host.next()).answer(output(1, 'abc'));
    await host.next();
    expect(seen).toEqual(['again 3']);
  });

  it('waits before pulling again after a failure, and a failing listener stops no other', async () => {
    const host = scriptedHost();
    const pauses: number[] = [];
    const logged: string[] = [];
    const puller = new OutputPuller(
      host.pull,
      (ms) => {
        pauses.push(ms);
        return Promise.resolve();
      },
      (message) => logged.push(message),
    );
    const seen: string[] = [];
    puller.onOutput('s1', () => {
      throw new Error('broken view');
    });
    puller.onOutput('s1', (p) => seen.push(String(p.units)));
    (await host.next()).fail('output request failed: 500');
    (await host.next()).answer(output(1, 'xy'));
    await host.next();
    expect(pauses).toEqual([PULL_RETRY_MS]);
    expect(seen).toEqual(['2']);
    expect(logged).toEqual(['output pull failed', 'output handler failed']);
  });
});
