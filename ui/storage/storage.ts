// The interface storage of this run: the host's file inside the host, the web view's storage without it.
import { pageWindowEvents } from '../events/windowEvents';
import { hostStorage } from '../host/host';
import { openInterfaceStorage, type KeyValueStorage } from './model/interfaceStorage';

/** The web view's own storage, or null when the page may not use it. */
function webViewStorage(): KeyValueStorage | null {
  let local: Storage;
  try {
    local = window.localStorage;
  } catch {
    return null;
  }
  return {
    getItem: (key) => local.getItem(key),
    setItem: (key, value) => {
      local.setItem(key, value);
    },
    removeItem: (key) => {
      local.removeItem(key);
    },
    keys: () => {
      const keys: string[] = [];
      for (let i = 0; i < local.length; i++) {
        const key = local.key(i);
        if (key !== null) keys.push(key);
      }
      return keys;
    },
    flush: () => undefined,
  };
}

export function raiseStorageError(): void {
  pageWindowEvents().emit('storageError', null);
}

let opened: Promise<KeyValueStorage> | null = null;

/** Opens the storage once; every later call gives the same one. */
export function interfaceStorage(): Promise<KeyValueStorage> {
  opened ??= openInterfaceStorage({
    host: hostStorage(),
    local: webViewStorage(),
    writeFailed: raiseStorageError,
    defer: (fn) => queueMicrotask(fn),
  });
  return opened;
}
