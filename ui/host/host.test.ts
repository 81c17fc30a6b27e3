// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHostCore } from './testing/fakeHostCore';
import type { KavroHost } from './model/contract';
import { hostApp, hostDialog, hostShellCatalogue, inHost, invoke, listen, NOT_IN_HOST, pty } from './host';

const homeDir = () => invoke('get_home_dir', {});

function installHost(host: KavroHost): void {
  Object.defineProperty(window, '__KAVRO_HOST__', { value: host, configurable: true });
}

/** A real-shaped host whose every operation fails the way a broken transport would. */
function brokenHost(reason: unknown, shells: unknown = null): KavroHost {
  const fail = () => Promise.reject(reason as Error);
  return {
    invoke: fail,
    listen: () => Promise.resolve(() => { throw new Error('already gone'); }),
    window: {
      minimize: fail, toggleMaximize: fail, isMaximized: fail, close: fail, holdClose: fail, answerClose: fail, startDragging: fail,
      isFullscreen: fail, setFullscreen: fail, setFocus: fail, show: fail, beep: fail,
    },
    dialog: { pickFolder: fail },
    opener: { openUrl: fail },
    link: { displayHost: fail },
    app: { version: fail, hostname: fail, notify: fail, restart: fail, shells: () => Promise.resolve(shells), monospaceFonts: fail, desktopLook: fail },
    update: { check: fail, downloadAndInstall: fail },
  };
}

afterEach(() => {
  Reflect.deleteProperty(window, '__KAVRO_HOST__');
});

describe('outside the host', () => {
  it('is a preview: every call rejects with the same plain text', async () => {
    expect(inHost()).toBe(false);
    await expect(homeDir()).rejects.toBe(NOT_IN_HOST);
    await expect(hostDialog.pickFolder('/')).rejects.toBe(NOT_IN_HOST);
    await expect(listen('pty-exit-x', () => undefined)).rejects.toBe(NOT_IN_HOST);
    await expect(pty.spawn({ id: 'x', gen: 1, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 })).rejects.toBe(
      NOT_IN_HOST,
    );
  });
});

describe('inside the host', () => {
  it('forwards commands and events through the global', async () => {
    const core = new FakeHostCore((fn) => setTimeout(fn, 0));
    installHost(core.host());
    core.control().configure({ home: '/home/me' });
    expect(inHost()).toBe(true);
    expect(await homeDir()).toBe('/home/me');

    const output: unknown[] = [];
    const unlisten = await pty.onOutput('s1', (p) => output.push(p));
    await pty.spawn({ id: 's1', gen: 4, program: 'bash', args: [], cwd: '', cols: 80, rows: 24 });
    await pty.write('s1', 'ls\r');
    await vi.waitFor(() => expect(output).toEqual([{ gen: 4, data: 'ls\r\n', units: 4 }]), { timeout: 10_000 });
    unlisten();
    await expect(pty.write('zz', 'x')).rejects.toBe('no such pty');
  });

  it('turns whatever a failing bridge rejects with into plain text', async () => {
    installHost(brokenHost(new Error('handler missing')));
    await expect(homeDir()).rejects.toBe('handler missing');
    await expect(hostDialog.pickFolder('/')).rejects.toBe('handler missing');
  });

  it('rejects replies of the wrong type instead of passing them on', async () => {
    installHost({ ...brokenHost(null), invoke: () => Promise.resolve(42) });
    await expect(invoke('get_home_dir', {})).rejects.toBe('unexpected reply to get_home_dir');
    installHost(brokenHost(null, { shells: 'bash' }));
    await expect(hostApp.shells()).rejects.toBe('unexpected reply to app.shells');
  });

  it('offers the shell catalogue only where the host has one', async () => {
    const catalogue = { shells: [{ key: 'sh', label: 'sh', program: 'sh', args: [] }], loginShell: null };
    expect(hostShellCatalogue()).toBeNull();
    installHost(brokenHost(null, catalogue));
    expect(await hostShellCatalogue()?.()).toEqual(catalogue);
    // The Windows edition's host has no catalogue: its shells are the Windows table.
    const { shells: _shells, ...windowsApp } = brokenHost(null).app;
    installHost({ ...brokenHost(null), app: windowsApp as KavroHost['app'] });
    expect(hostShellCatalogue()).toBeNull();
  });

  it('gives an unlisten that is safe to call twice, also when the bridge throws', async () => {
    installHost(brokenHost('x'));
    const unlisten = await listen('pty-exit-s1', () => undefined);
    expect(() => {
      unlisten();
      unlisten();
    }).not.toThrow();
  });
});
