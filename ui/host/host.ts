// The interface's only door to the host global. Everything here rejects with plain error strings.
import {
  decodeShellCatalogue,
  decodeStorageSnapshot,
  errorText,
  isReplyOf,
  type CommandArgs,
  type CommandName,
  type CommandReply,
  type KavroHost,
  type PtyChannel,
  type ShellCatalogue,
  type StorageChange,
  type StorageSnapshot,
  type Unlisten,
} from './model/contract';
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

export async function invoke<C extends CommandName>(cmd: C, args: CommandArgs<C>): Promise<CommandReply<C>> {
  const reply = await call((host) => host.invoke(cmd, args));
  if (!isReplyOf(cmd, reply)) return Promise.reject(`unexpected reply to ${cmd}`);
  return reply;
}
/* eslint-enable @typescript-eslint/prefer-promise-reject-errors */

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

/** The PTY commands and events, keyed by session id. */
export const pty: PtyChannel = createPtyChannel(invoke, listen);

/** The host is about to close the window: the page saves now; the unload handlers follow. */
export const onCloseRequested = (handler: () => void): Promise<Unlisten> =>
  listen('window-close-requested', () => {
    handler();
  });

export const homeDir = (): Promise<string> => invoke('get_home_dir', {});
export const pathExists = (path: string): Promise<boolean> => invoke('path_exists', { path });

export const hostWindow = {
  minimize: (): Promise<void> => call((h) => h.window.minimize()),
  toggleMaximize: (): Promise<void> => call((h) => h.window.toggleMaximize()),
  isMaximized: (): Promise<boolean> => call((h) => h.window.isMaximized()),
  /** Lets unload handlers run, then closes the window. */
  close: (): Promise<void> => call((h) => h.window.close()),
  /** System move with the pressed mouse button (1 = left), keeping the window point `grab` under the pointer. */
  startDragging: (button: number, grab?: { x: number; y: number }): Promise<void> =>
    call((h) => h.window.startDragging(button, grab)),
  isFullscreen: (): Promise<boolean> => call((h) => h.window.isFullscreen()),
  setFullscreen: (on: boolean): Promise<void> => call((h) => h.window.setFullscreen(on)),
  setFocus: (): Promise<void> => call((h) => h.window.setFocus()),
  show: (): Promise<void> => call((h) => h.window.show()),
};

/** Resolves to null when the user cancels. */
export const pickFolder = (start: string): Promise<string | null> => call((h) => h.dialog.pickFolder(start));
/** The host opens only http:, https:, mailto: and tel: URLs. */
export const openUrl = (url: string): Promise<void> => call((h) => h.opener.openUrl(url));
export const appVersion = (): Promise<string> => call((h) => h.app.version());
export const restart = (): Promise<void> => call((h) => h.app.restart());

export async function shellCatalogue(): Promise<ShellCatalogue> {
  const catalogue = decodeShellCatalogue(await call((h) => h.app.shells()));
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
  if (catalogue === null) return Promise.reject('unexpected reply to app.shells');
  return catalogue;
}

/** The host's file-backed interface storage; null outside the host or in a host without it. */
export interface HostStorage {
  load(): Promise<StorageSnapshot>;
  /** Resolves once the changes are on disk; rejects with the host's error text. */
  write(changes: StorageChange[]): Promise<void>;
}

export function hostStorage(): HostStorage | null {
  const storage = bridge()?.storage;
  if (storage === undefined) return null;
  return {
    load: async () => {
      const snapshot = decodeStorageSnapshot(await call(() => storage.load()));
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
      if (snapshot === null) return Promise.reject('unexpected reply to storage.load');
      return snapshot;
    },
    write: async (changes) => {
      await call(() => storage.write(changes));
    },
  };
}
