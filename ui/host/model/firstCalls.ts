// The host calls the page makes first, sent by a small script ahead of the bundle (host/callsAhead.ts) so that
// the host answers while the bundle is fetched, parsed and run; the bundle's bridge takes each promise over
// once, in place of asking again. Nothing here decodes: the bridge decodes a taken reply as its own.
import type { KavroHost } from './contract';

/** The page global the calls under way wait on until the bridge takes them. */
export const FIRST_CALLS_GLOBAL = '__KAVRO_FIRST_CALLS__';

/** The replies under way, by operation name. */
export type HeldCalls = Map<string, Promise<unknown>>;

/** Every first call is made without arguments: a call with any is never one of them, and is not looked at. */
function withoutArguments(args: unknown): boolean {
  if (Array.isArray(args)) return args.length === 0;
  return typeof args === 'object' && args !== null && Object.keys(args).length === 0;
}

type Methods = Partial<Record<string, Partial<Record<string, unknown>>>>;

/**
 * Exactly the calls the composition makes first in this host, each as it makes it: the Windows edition reads
 * no monospace fonts, and a host without a storage or a shell catalogue is not asked for them.
 */
export function firstCalls(host: KavroHost, windowsEdition: boolean): [string, () => Promise<unknown>][] {
  const methods = host as unknown as Methods;
  const method = (namespace: string, name: string): [string, () => Promise<unknown>][] => {
    const run = methods[namespace]?.[name];
    if (typeof run !== 'function') return [];
    return [[`${namespace}.${name}`, () => (run as () => Promise<unknown>).call(methods[namespace])]];
  };
  const command = (cmd: 'get_home_dir' | 'pty_list'): [string, () => Promise<unknown>] => [
    cmd,
    () => host.invoke(cmd, {}),
  ];
  return [
    ...method('storage', 'load'),
    ...method('app', 'shells'),
    command('get_home_dir'),
    ...(windowsEdition ? [] : method('app', 'monospaceFonts')),
    ...method('app', 'desktopLook'),
    command('pty_list'),
    ...method('app', 'hostname'),
    ...method('app', 'version'),
  ];
}

/** Sends the first calls; a call that throws at once is held as the rejection the bridge would have seen. */
export function sendFirstCalls(host: KavroHost, windowsEdition: boolean): HeldCalls {
  const held: HeldCalls = new Map();
  for (const [key, send] of firstCalls(host, windowsEdition)) {
    let reply: Promise<unknown>;
    try {
      reply = Promise.resolve(send());
    } catch (reason) {
      reply = Promise.reject(reason as Error);
    }
    // Not yet taken is not unhandled: the bridge handles it when it takes it.
    reply.catch(() => undefined);
    held.set(key, reply);
  }
  return held;
}

/** The call of this operation under way, once: a second ask goes to the host again. */
export function takeFirstCall(held: HeldCalls | undefined, op: string, args: unknown): Promise<unknown> | undefined {
  if (held === undefined || held.size === 0 || !withoutArguments(args)) return undefined;
  const reply = held.get(op);
  if (reply !== undefined) held.delete(op);
  return reply;
}
