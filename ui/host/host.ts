// The interface's only door to the host global, derived from the operation table (model/contract.ts).
// Everything here rejects with plain error strings.
import {
  decodePulled,
  errorText,
  HOST_OPERATIONS,
  MALFORMED,
  METHOD_NAMES,
  methodRow,
  splitMethod,
  type CommandArgs,
  type CommandName,
  type CommandReply,
  type KavroHost,
  type MethodName,
  type Namespace,
  type NamespaceMethods,
  type PtyChannel,
  type ShellCatalogue,
  type Unlisten,
} from './model/contract';
import { OutputPuller } from './outputPull';
import { createPtyChannel } from './model/ptyChannel';

declare global {
  interface Window {
    readonly __KAVRO_HOST__?: KavroHost;
  }
}

/** Rejection reason of every call made outside the host (a browser preview of the interface). */
export const NOT_IN_HOST = 'not running inside the host';

function bridge(): KavroHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__KAVRO_HOST__;
}

export function inHost(): boolean {
  return bridge() !== undefined;
}

/* eslint-disable @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings */
async function call<T>(run: (host: KavroHost) => Promise<T>): Promise<T> {
  const host = bridge();
  if (host === undefined) return Promise.reject(NOT_IN_HOST);
  try {
    return await run(host);
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
}

function decode<R>(name: string, reply: R | typeof MALFORMED): Promise<R> {
  return reply === MALFORMED ? Promise.reject(`unexpected reply to ${name}`) : Promise.resolve(reply);
}
/* eslint-enable @typescript-eslint/prefer-promise-reject-errors */

export async function invoke<C extends CommandName>(cmd: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
  const reply = await call((host) => host.invoke(cmd, args));
  return decode(cmd, HOST_OPERATIONS[cmd].reply(reply) as CommandReply<C> | typeof MALFORMED);
}

/** Calls a method of the global; NamespaceMethods gives the typed face of this. */
async function operate(op: MethodName, params: readonly unknown[]): Promise<unknown> {
  const [namespace, name] = splitMethod(op);
  const reply = await call((host) => {
    const methods = (host as unknown as Record<string, Record<string, (...p: unknown[]) => Promise<unknown>> | undefined>)[
      namespace
    ];
    const run = methods?.[name];
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
    return run === undefined ? Promise.reject(`operation not available: ${op}`) : run(...params);
  });
  return decode(op, methodRow(op).reply(reply));
}

/** The bridge's methods of one namespace, each decoding its reply as the table says. */
function methodsOf<N extends Namespace>(namespace: N): NamespaceMethods<N> {
  const methods: Record<string, (...params: unknown[]) => Promise<unknown>> = {};
  for (const op of METHOD_NAMES) {
    const [owner, name] = splitMethod(op);
    if (owner === namespace) methods[name] = (...params) => operate(op, params);
  }
  return methods as unknown as NamespaceMethods<N>;
}

/** Subscribes to a host event; the unlisten function may be called any number of times. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const unlisten = await call((host) => host.listen(event, handler));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    try {
      unlisten();
    } catch {
      // The page is going away or the bridge already dropped the listener: nothing left to undo.
    }
  };
}

/* eslint-disable @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings */
function pullerOfBridge(): OutputPuller | undefined {
  if (bridge()?.pullOutput === undefined) return undefined;
  return new OutputPuller(
    async (id, signal) => {
      const reply = await call((host) => host.pullOutput?.(id, signal) ?? Promise.reject(NOT_IN_HOST));
      return decodePulled(reply) ?? Promise.reject('unexpected reply to pullOutput');
    },
    (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    (message, detail) => console.warn(message, detail),
  );
}
/* eslint-enable @typescript-eslint/prefer-promise-reject-errors */

/** The PTY commands and events, keyed by session id. */
export const pty: PtyChannel = createPtyChannel(invoke, listen, pullerOfBridge());

/**
 * The host is about to close the window: the page saves now; the unload handlers follow. `ask` is set for the
 * user's close, which the page may hold (`window.holdClose`, synchronously, within the handler) to ask first.
 */
export const onCloseRequested = (handler: (ask: boolean) => void): Promise<Unlisten> =>
  listen('window-close-requested', (payload) => {
    handler((payload as { ask?: unknown } | null)?.ask === true);
  });

export const hostWindow = methodsOf('window');
export const hostDialog = methodsOf('dialog');
export const hostOpener = methodsOf('opener');
export const hostLink = methodsOf('link');
export const hostApp = methodsOf('app');
export const hostUpdate = methodsOf('update');

/** Each terminal's saved text; null outside the host or in a host without it. */
export function hostScrollback(): NamespaceMethods<'scrollback'> | null {
  return bridge()?.scrollback === undefined ? null : methodsOf('scrollback');
}

/**
 * The Linux edition's shell catalogue; null outside the host or in a host without one (the Windows edition,
 * whose shells are the Windows table).
 */
export function hostShellCatalogue(): (() => Promise<ShellCatalogue>) | null {
  const app: Partial<Record<string, unknown>> | undefined = bridge()?.app;
  return typeof app?.shells === 'function' ? () => hostApp.shells() : null;
}

/** The host's file-backed interface storage; null outside the host or in a host without it. */
export type HostStorage = NamespaceMethods<'storage'>;

export function hostStorage(): HostStorage | null {
  return bridge()?.storage === undefined ? null : methodsOf('storage');
}
