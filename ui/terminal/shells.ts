// The interface's one shell store, started against the host.
import { homeDir, inHost, shellCatalogue } from '../host/host';
import type { ShellProfile } from './model/shellProfiles';
import { ShellStore } from './model/shellStore';

export const shellStore = new ShellStore();

/** Loads the host's shell catalogue and fills the working directory; runs once however often it is called. */
export function startShells(): Promise<void> {
  return shellStore.start({ inHost: inHost(), shellCatalogue, homeDir });
}

export function profileFor(shellKey: string | undefined): ShellProfile {
  return shellStore.profileFor(shellKey);
}
