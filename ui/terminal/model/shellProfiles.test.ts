import { afterEach, describe, expect, it } from 'vitest';
import type { ShellCatalogue } from '../../host/model/contract';
import {
  catalogueProfileFor,
  DEFAULT_GIT_BASH,
  defaultShellKey,
  detectGitBash,
  listedProfiles,
  profileFor,
  shellProfiles,
} from './shellProfiles';
import defaultShellCases from '../../../shared/default_shell_cases.json';

const gitBash = () => shellProfiles.find((profile) => profile.key === 'gitbash');

afterEach(() => {
  const profile = gitBash();
  if (profile !== undefined) profile.program = DEFAULT_GIT_BASH;
});

describe('the Windows profiles', () => {
  it('lists the four shells in order, with their programs and arguments', () => {
    expect(shellProfiles).toEqual([
      { key: 'powershell', label: 'PowerShell', program: 'powershell.exe', args: ['-NoLogo'] },
      { key: 'cmd', label: 'Command Prompt', program: 'cmd.exe', args: [] },
      { key: 'gitbash', label: 'Git Bash', program: 'C:\\Program Files\\Git\\bin\\bash.exe', args: ['-i', '-l'] },
      { key: 'wsl', label: 'WSL', program: 'wsl.exe', args: [] },
    ]);
  });

  it.each<[string | undefined, string]>([
    ['cmd', 'cmd.exe'],
    ['wsl', 'wsl.exe'],
    ['bash', 'powershell.exe'],
    ['', 'powershell.exe'],
    [undefined, 'powershell.exe'],
    ['POWERSHELL', 'powershell.exe'],
  ])('key %j starts %s', (key, program) => {
    expect(profileFor(key).program).toBe(program);
  });

  it('leaves Git Bash out of the list while it is not available', () => {
    expect(listedProfiles(shellProfiles, false).map((p) => p.key)).toEqual(['powershell', 'cmd', 'wsl']);
    expect(listedProfiles(shellProfiles, true)).toHaveLength(4);
  });
});

describe('Git Bash detection', () => {
  const local = 'C:\\Users\\ana\\AppData\\Local\\Programs\\Git\\bin\\bash.exe';

  it.each<[string, string[], string, boolean, string]>([
    ['the default path', [DEFAULT_GIT_BASH, local], 'C:\\Users\\ana', true, DEFAULT_GIT_BASH],
    ['the 32-bit folder', ['C:\\Program Files (x86)\\Git\\bin\\bash.exe'], 'C:\\Users\\ana', true, 'C:\\Program Files (x86)\\Git\\bin\\bash.exe'],
    ['the local programs folder', [local], 'C:\\Users\\ana', true, local],
    ['nowhere', [], 'C:\\Users\\ana', false, DEFAULT_GIT_BASH],
    ['an empty home', ['\\AppData\\Local\\Programs\\Git\\bin\\bash.exe'], '', true, '\\AppData\\Local\\Programs\\Git\\bin\\bash.exe'],
  ])('finds Git Bash in %s', async (_where, existing, home, found, program) => {
    const probed: string[] = [];
    const probe = (path: string) => {
      probed.push(path);
      return Promise.resolve(existing.includes(path));
    };
    expect(await detectGitBash(probe, home)).toBe(found);
    expect(gitBash()?.program).toBe(program);
    expect(profileFor('gitbash').program).toBe(program);
    // Candidates are tried in order, and none after the first found.
    expect(probed.at(-1)).toBe(found ? program : `${home}\\AppData\\Local\\Programs\\Git\\bin\\bash.exe`);
  });

  it('stops at a failed probe and leaves the program as it was', async () => {
    const probe = (path: string) => (path === DEFAULT_GIT_BASH ? Promise.resolve(false) : Promise.reject(new Error('gone')));
    await expect(detectGitBash(probe, 'C:\\Users\\ana')).rejects.toThrow('gone');
    expect(gitBash()?.program).toBe(DEFAULT_GIT_BASH);
  });
});

describe('the Linux catalogue', () => {
  const shells = [
    { key: 'bash', label: 'Bash', program: 'bash', args: [] },
    { key: 'zsh', label: 'Zsh', program: 'zsh', args: [] },
    { key: 'fish', label: 'Fish', program: 'fish', args: [] },
  ];

  it.each<[string, ShellCatalogue, string | undefined, string]>([
    ['a listed key', { shells, loginShell: 'bash' }, 'fish', 'fish'],
    ['an unknown key, the login shell listed', { shells, loginShell: 'zsh' }, 'powershell', 'zsh'],
    ['no key, the login shell listed', { shells, loginShell: 'zsh' }, undefined, 'zsh'],
    ['an unknown key, the login shell not listed', { shells, loginShell: 'tcsh' }, 'cmd', 'bash'],
    ['an unknown key, no login shell', { shells, loginShell: null }, 'cmd', 'bash'],
    ['no shells at all', { shells: [], loginShell: null }, 'bash', ''],
  ])('%s', (_name, catalogue, key, program) => {
    expect(catalogueProfileFor(catalogue, key).program).toBe(program);
  });

  it.each<[ShellCatalogue, string | null]>([
    [{ shells, loginShell: 'fish' }, 'fish'],
    [{ shells, loginShell: 'tcsh' }, 'bash'],
    [{ shells: [], loginShell: 'bash' }, null],
  ])('starts with the login shell when listed, else the first: %j', (catalogue, key) => {
    expect(defaultShellKey(catalogue)).toBe(key);
  });

  // The host prepares the first shell by the same rule (pty::default_shell), tested against the same cases.
  it.each(defaultShellCases.cases)('starts as the host does: $name', ({ shells: keys, loginShell, starts }) => {
    const offered = keys.map((key) => ({ key, label: key, program: key, args: [] }));
    expect(defaultShellKey({ shells: offered, loginShell })).toBe(starts);
  });
});
