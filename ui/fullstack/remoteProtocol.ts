// A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER): it lists inspectable pages on
// an HTML page and speaks the Web Inspector protocol over a WebSocket, reaching a page through the Target
// domain.
import { setTimeout as delay } from 'node:timers/promises';
import WebSocket from 'ws';

interface Pending {
  resolve(value: unknown): void;
  reject(error: Error): void;
}

interface ProtocolMessage {
  id?: number;
  method?: string;
  params?: Record<string, unknown>;
  result?: Record<string, unknown>;
  error?: { message?: string };
}

const EVALUATE_TIMEOUT_MS = 15_000;

/** Finds the socket path of the page showing url in the inspector's list of targets. */
function socketFor(listing: string, url: string): string | undefined {
  for (const row of listing.split('<tr>')) {
    const shown = /class="targeturl">([^<]*)</.exec(row)?.[1];
    const socket = /'(\/socket\/[^']+)'/.exec(row)?.[1];
    if (shown === url && socket !== undefined) return socket;
  }
  return undefined;
}

export class InspectedPage {
  private target: string | undefined;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<(params: Record<string, unknown>) => void>>();
  private closedWith: Error | undefined;

  private constructor(private readonly socket: WebSocket) {
    socket.on('message', (data: Buffer) => {
      this.receive(JSON.parse(data.toString('utf8')) as ProtocolMessage);
    });
    socket.on('close', () => {
      this.fail(new Error('the inspector connection closed'));
    });
    socket.on('error', (error) => {
      this.fail(error);
    });
  }

  static async connect(port: number, url: string, timeoutMs: number): Promise<InspectedPage> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const listing = await fetch(`http://127.0.0.1:${String(port)}/`).then(
        (r) => r.text(),
        () => '',
      );
      const path = socketFor(listing, url);
      if (path !== undefined) {
        const socket = new WebSocket(`ws://127.0.0.1:${String(port)}${path}`);
        await new Promise<void>((resolve, reject) => {
          socket.once('open', () => {
            resolve();
          });
          socket.once('error', reject);
        });
        const page = new InspectedPage(socket);
        while (page.target === undefined) {
          if (Date.now() > deadline) throw new Error(`${url} announced no target`);
          if (page.closedWith) throw page.closedWith;
          await delay(20);
        }
        return page;
      }
      if (Date.now() > deadline) throw new Error(`${url} is not inspectable on port ${String(port)}`);
      await delay(100);
    }
  }

  /** Evaluates a script in the page and gives back its value (JSON values only). */
  async evaluate<T>(expression: string): Promise<T> {
    const result = (await this.send('Runtime.evaluate', { expression, returnByValue: true })) as {
      result?: { value?: unknown; description?: string };
      wasThrown?: boolean;
    };
    if (result.wasThrown) throw new Error(`the page threw: ${result.result?.description ?? '?'}`);
    return result.result?.value as T;
  }

  /** Sends one Web Inspector command to the page (for example `Heap.gc`) and gives back its result. */
  async send(method: string, params: Record<string, unknown> = {}): Promise<unknown> {
    if (this.closedWith) throw this.closedWith;
    const id = this.nextId++;
    const inner = { id, method, params };
    const reply = new Promise<unknown>((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
    });
    const timer = setTimeout(() => {
      this.pending.get(id)?.reject(new Error(`no answer to ${method}: ${JSON.stringify(params).slice(0, 200)}`));
    }, EVALUATE_TIMEOUT_MS);
    this.socket.send(
      JSON.stringify({
        id,
        method: 'Target.sendMessageToTarget',
        params: { targetId: this.target, message: JSON.stringify(inner) },
      }),
    );
    try {
      return await reply;
    } finally {
      clearTimeout(timer);
      this.pending.delete(id);
    }
  }

  /** Calls `handler` with the parameters of every event `method` the page sends (for example a profiler's). */
  on(method: string, handler: (params: Record<string, unknown>) => void): () => void {
    let set = this.listeners.get(method);
    if (set === undefined) this.listeners.set(method, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  close(): void {
    this.socket.close();
  }

  private receive(message: ProtocolMessage): void {
    const params = message.params ?? {};
    if (message.method === 'Target.targetCreated') {
      const info = params.targetInfo as { targetId?: string; type?: string; isProvisional?: boolean } | undefined;
      if (info?.type === 'page' && !info.isProvisional) this.target = info.targetId;
    } else if (message.method === 'Target.didCommitProvisionalTarget') {
      this.target = params.newTargetId as string;
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(params.message as string) as ProtocolMessage;
      if (inner.method !== undefined) {
        for (const handler of [...(this.listeners.get(inner.method) ?? [])]) handler(inner.params ?? {});
        return;
      }
      const waiting = inner.id === undefined ? undefined : this.pending.get(inner.id);
      if (!waiting) return;
      if (inner.error) waiting.reject(new Error(inner.error.message ?? 'protocol error'));
      else waiting.resolve(inner.result);
    } else if (message.id !== undefined && message.error) {
      this.pending.get(message.id)?.reject(new Error(message.error.message ?? 'protocol error'));
    }
  }

  private fail(error: Error): void {
    this.closedWith ??= error;
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }
}
