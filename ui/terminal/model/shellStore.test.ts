import { afterEach, describe, expect, it } from 'vitest';
import type { ShellCatalogue } from '../../host/model/contract';
import { DEFAULT_GIT_BASH, shellProfiles } from './shellProfiles';
import { ShellStore, type ShellStartDeps } from './shellStore';

const catalogue: ShellCatalogue = {
  shells: [
    { key: 'sh', label: 'sh', program: 'sh', args: [] },
    { key: 'zsh', label: 'Zsh', program: '/usr/bin/zsh', args: ['-l'] },
  ],
  loginShell: 'zsh',
};

/** A reply the test hands out when it likes. */
function later<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function inHost(overrides: Partial<ShellStartDeps> = {}): ShellStartDeps {
  return {
    inHost: true,
    shellCatalogue: () => Promise.resolve(catalogue),
    homeDir: () => Promise.resolve('/home/ana'),
    pathExists: () => Promise.reject(new Error('the Linux edition searches for no Git Bash')),
    ...overrides,
  };
}

describe('inside the host', () => {
  it('offers the catalogue, selects the login shell and fills the directory with the home directory', async () => {
    const store = new ShellStore();
    await store.start(inHost());
    expect(store.getState()).toEqual({
      selectedShellKey: 'zsh',
      cwd: '/home/ana',
      profiles: catalogue.shells,
      gitBashAvailable: true,
    });
    expect(store.profileFor('sh').program).toBe('sh');
    expect(store.profileFor('powershell').program).toBe('/usr/bin/zsh');
  });

  it('keeps text typed before the home directory arrives', async () => {
    const store = new ShellStore();
    const home = later<string>();
    const starting = store.start(inHost({ homeDir: () => home.promise }));
    store.setCwd('/srv/app');
    home.resolve('/home/ana');
    await starting;
    expect(store.getState().cwd).toBe('/srv/app');
  });

  it('does not ask for the home directory when the field has a value', async () => {
    let asked = false;
    const store = new ShellStore('/stored');
    await store.start(inHost({ homeDir: () => ((asked = true), Promise.resolve('/home/ana')) }));
    expect(asked).toBe(false);
    expect(store.getState().cwd).toBe('/stored');
  });

  it('leaves the field empty when the home directory cannot be had, and offers no shell without a catalogue', async () => {
    const store = new ShellStore();
    await store.start(
      inHost({ homeDir: () => Promise.reject(new Error('no home')), shellCatalogue: () => Promise.reject(new Error('x')) }),
    );
    expect(store.getState()).toMatchObject({ cwd: '', selectedShellKey: '', profiles: [] });
    expect(store.profileFor('bash').program).toBe('');
  });

  it('tells subscribers of every change, and starts once', async () => {
    const store = new ShellStore();
    let changes = 0;
    const unsubscribe = store.subscribe(() => (changes += 1));
    let catalogueAsked = 0;
    const deps = inHost({ shellCatalogue: () => ((catalogueAsked += 1), Promise.resolve(catalogue)) });
    await Promise.all([store.start(deps), store.start(deps)]);
    store.selectShell('sh');
    unsubscribe();
    store.setCwd('/x');
    expect(catalogueAsked).toBe(1);
    expect(changes).toBe(3);
    expect(store.getState()).toMatchObject({ selectedShellKey: 'sh', cwd: '/x' });
  });
});

describe('in a browser preview', () => {
  it('falls back to the Windows table with PowerShell selected and Git Bash available', async () => {
    const store = new ShellStore();
    await store.start({
      inHost: false,
      shellCatalogue: () => Promise.reject(new Error('not running inside the host')),
      homeDir: () => Promise.reject(new Error('not running inside the host')),
      pathExists: () => Promise.reject(new Error('not running inside the host')),
    });
    const state = store.getState();
    expect(state.selectedShellKey).toBe('powershell');
    expect(state.cwd).toBe('');
    expect(state.gitBashAvailable).toBe(true);
    expect(store.listedProfiles().map((p) => p.key)).toEqual(['powershell', 'cmd', 'gitbash', 'wsl']);
    expect(store.profileFor('bash').program).toBe('powershell.exe');
  });
});

describe('in a host without a shell catalogue (the Windows edition)', () => {
  // Git Bash detection changes the one shared table in place.
  afterEach(() => {
    const gitBash = shellProfiles.find((profile) => profile.key === 'gitbash');
    if (gitBash !== undefined) gitBash.program = DEFAULT_GIT_BASH;
  });

  const local = 'C:\\Users\\ana\\AppData\\Local\\Programs\\Git\\bin\\bash.exe';
  const rootLocal = '\\AppData\\Local\\Programs\\Git\\bin\\bash.exe';

  it.each<[string, Partial<ShellStartDeps>, boolean, string]>([
    ['offers Git Bash found under the local programs folder', { pathExists: (path) => Promise.resolve(path === local) }, true, local],
    ['leaves Git Bash out when no candidate exists', { pathExists: () => Promise.resolve(false) }, false, DEFAULT_GIT_BASH],
    [
      'tries the local programs folder from the root without a home directory',
      { homeDir: () => Promise.reject(new Error('no home')), pathExists: (path) => Promise.resolve(path === rootLocal) },
      true,
      rootLocal,
    ],
    ['keeps Git Bash offered, as it was, when the probe fails', { pathExists: () => Promise.reject(new Error('gone')) }, true, DEFAULT_GIT_BASH],
  ])('%s', async (_name, overrides, available, program) => {
    const store = new ShellStore();
    await store.start(inHost({ shellCatalogue: () => Promise.resolve(null), homeDir: () => Promise.resolve('C:\\Users\\ana'), ...overrides }));
    const state = store.getState();
    expect(state.selectedShellKey).toBe('powershell');
    expect(state.gitBashAvailable).toBe(available);
    expect(store.listedProfiles().some((profile) => profile.key === 'gitbash')).toBe(available);
    expect(store.profileFor('gitbash').program).toBe(program);
    expect(state.profiles.find((profile) => profile.key === 'gitbash')?.program).toBe(program);
  });
});
