// Installs the simulated host into a page before the interface's scripts run. Built on its own as a
// classic script for browser tests; never imported by the interface.
import { FakeHostCore, type FakeControl } from './fakeHostCore';
import type { KavroHost } from '../model/contract';

declare global {
  interface Window {
    __KAVRO_FAKE__?: FakeControl;
  }
}

/** Installs the fake as `window.__KAVRO_HOST__` (read-only, as the real global) and its controls. */
export function installFakeHost(target: Window = window): FakeControl {
  // Events reach the page in a later task, never inside the call that caused them, as in the host.
  const core = new FakeHostCore((fn) => void target.setTimeout(fn, 0));
  const host: KavroHost = core.host();
  Object.defineProperty(target, '__KAVRO_HOST__', { value: host, writable: false, enumerable: false });
  const control = core.control();
  target.__KAVRO_FAKE__ = control;
  return control;
}

if (typeof window !== 'undefined' && window.__KAVRO_HOST__ === undefined) installFakeHost();
