// Which program a terminal's shell key starts. Two policies: the Windows table (with Git Bash
// detection), kept as plain logic for a Windows backend and used in a browser preview, and the Linux
// edition's catalogue of the shells the host found on PATH.
import type { ShellCatalogue, ShellProfile } from '../../host/model/contract';

export type { ShellProfile } from '../../host/model/contract';

export const DEFAULT_GIT_BASH = 'C:\\Program Files\\Git\\bin\\bash.exe';

/**
 * The Windows profiles, in shell-list order. One shared table for the whole run: Git Bash detection
 * changes the `gitbash` program in place.
 */
export const shellProfiles: ShellProfile[] = [
  { key: 'powershell', label: 'PowerShell', program: 'powershell.exe', args: ['-NoLogo'] },
  { key: 'cmd', label: 'Command Prompt', program: 'cmd.exe', args: [] },
  { key: 'gitbash', label: 'Git Bash', program: DEFAULT_GIT_BASH, args: ['-i', '-l'] },
  { key: 'wsl', label: 'WSL', program: 'wsl.exe', args: [] },
];

export const WINDOWS_DEFAULT_SHELL = 'powershell';

/** The Windows profile of a key; a missing or unknown key gives PowerShell. */
export function profileFor(key: string | undefined, profiles: readonly ShellProfile[] = shellProfiles): ShellProfile {
  const found = profiles.find((profile) => profile.key === key);
  if (found !== undefined) return found;
  const fallback = profiles.find((profile) => profile.key === WINDOWS_DEFAULT_SHELL);
  if (fallback === undefined) throw new Error('the Windows shell table has no PowerShell profile');
  return fallback;
}

/** Where Git Bash may be installed, in the order they are tried. */
export function gitBashCandidates(home: string): string[] {
  return [
    DEFAULT_GIT_BASH,
    'C:\\Program Files (x86)\\Git\\bin\\bash.exe',
    // Joined as text: an empty home gives a path that starts with the backslash.
    `${home}\\AppData\\Local\\Programs\\Git\\bin\\bash.exe`,
  ];
}

/**
 * Tries the candidates with the probe; the first found becomes the Git Bash program. A probe that
 * rejects stops the detection with that rejection, leaving the program as it was.
 */
export async function detectGitBash(
  probe: (path: string) => Promise<boolean>,
  home: string,
  profiles: ShellProfile[] = shellProfiles,
): Promise<boolean> {
  for (const candidate of gitBashCandidates(home)) {
    if (await probe(candidate)) {
      const gitBash = profiles.find((profile) => profile.key === 'gitbash');
      if (gitBash !== undefined) gitBash.program = candidate;
      return true;
    }
  }
  return false;
}

/** The shell list as shown: Git Bash is left out while it is not available. */
export function listedProfiles(profiles: readonly ShellProfile[], gitBashAvailable: boolean): ShellProfile[] {
  return profiles.filter((profile) => gitBashAvailable || profile.key !== 'gitbash');
}

// Linux edition --------------------------------------------------------------------------------------

/** The key started by default: the account's login shell when the catalogue lists it, else the first. */
export function defaultShellKey(catalogue: ShellCatalogue): string | null {
  const login = catalogue.shells.find((shell) => shell.key === catalogue.loginShell);
  return (login ?? catalogue.shells[0])?.key ?? null;
}

/** Stands for "no shell" when the host found none; the host refuses the empty program in its own words. */
export const NO_SHELL: ShellProfile = { key: '', label: '', program: '', args: [] };

/** The catalogue profile of a key; an unknown key gives the default profile. */
export function catalogueProfileFor(catalogue: ShellCatalogue, key: string | undefined): ShellProfile {
  const found = catalogue.shells.find((shell) => shell.key === key);
  if (found !== undefined) return found;
  const fallback = defaultShellKey(catalogue);
  return catalogue.shells.find((shell) => shell.key === fallback) ?? NO_SHELL;
}
