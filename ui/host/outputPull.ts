// Session output pulled from the host instead of pushed as events: one request at a time a session, the
// next as soon as the last answer is handed on, so the host answers with everything that came meanwhile
// and the page never holds more than it asked for. A session's end arrives through the same requests,
// after its last output. Plain logic: the pull and the pause after a failed one are handed in.
import type { PtyExitPayload, PtyOutputPayload, Pulled, SessionId, Unlisten } from './model/contract';

export type Pull = (id: SessionId, signal: AbortSignal) => Promise<Pulled>;

/** After a failed pull the next waits this long, so a broken channel does not spin. */
export const PULL_RETRY_MS = 250;

interface Loop {
  output: Set<(payload: PtyOutputPayload) => void>;
  exit: Set<(payload: PtyExitPayload) => void>;
  abort: AbortController;
}

export class OutputPuller {
  private readonly loops = new Map<SessionId, Loop>();

  constructor(
    private readonly pull: Pull,
    private readonly pause: (ms: number) => Promise<void>,
    private readonly log: (message: string, detail: unknown) => void = () => undefined,
  ) {}

  onOutput(id: SessionId, handler: (payload: PtyOutputPayload) => void): Unlisten {
    return this.join(id, (loop) => loop.output, handler);
  }

  onExit(id: SessionId, handler: (payload: PtyExitPayload) => void): Unlisten {
    return this.join(id, (loop) => loop.exit, handler);
  }

  private join<H>(id: SessionId, set: (loop: Loop) => Set<H>, handler: H): Unlisten {
    let loop = this.loops.get(id);
    if (loop === undefined) {
      loop = { output: new Set(), exit: new Set(), abort: new AbortController() };
      this.loops.set(id, loop);
      void this.run(id, loop);
    }
    const joined = loop;
    const entry = (...args: unknown[]) => (handler as (...a: unknown[]) => void)(...args);
    set(joined).add(entry as H);
    return () => {
      set(joined).delete(entry as H);
      if (joined.output.size === 0 && joined.exit.size === 0) this.stop(id, joined);
    };
  }

  private stop(id: SessionId, loop: Loop): void {
    loop.abort.abort();
    if (this.loops.get(id) === loop) this.loops.delete(id);
  }

  private async run(id: SessionId, loop: Loop): Promise<void> {
    const { signal } = loop.abort;
    // Read anew after every wait: the last listener may have left meanwhile.
    const stopped = () => signal.aborted;
    while (!stopped()) {
      let pulled: Pulled;
      try {
        pulled = await this.pull(id, signal);
      } catch (error) {
        if (stopped()) return;
        this.log('output pull failed', error);
        await this.pause(PULL_RETRY_MS);
        continue;
      }
      if (stopped()) return;
      if (pulled.kind === 'output') {
        for (const handler of [...loop.output]) call(handler, pulled.payload, this.log);
      } else if (pulled.kind === 'end') {
        for (const handler of [...loop.exit]) call(handler, { gen: pulled.gen }, this.log);
      }
    }
  }
}

function call<P>(handler: (payload: P) => void, payload: P, log: (message: string, detail: unknown) => void): void {
  try {
    handler(payload);
  } catch (error) {
    log('output handler failed', error);
  }
}
