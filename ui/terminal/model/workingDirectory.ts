// Where a terminal's shell is now, so that new terminals open there and a restart reopens it there. A shell
// that reports its directory (OSC 7, `file://host/path`) is taken at its word when the host part names
// this machine; otherwise the host reads the shell process's directory, shortly after each command line
// the user enters. Reports come from terminal output and are untrusted: only a well-formed absolute path
// without control characters is taken.
import { MutableDisposable, type SetTimer } from '../../common/lifecycle';
import { remoteDirectoryText } from './remoteDirectory';

/** After Enter, the directory is read once the shell's output has been quiet this long... */
export const READ_QUIET_MS = 200;
/** ...or this long after Enter at the latest, for a command that keeps printing. */
export const READ_LATEST_MS = 2000;
/** Longer than any directory a system accepts. */
const MAX_PATH_LENGTH = 4096;

export interface DirectoryReport {
  /** Lower case; empty for `file:///path`. */
  host: string;
  path: string;
}

/** A shell's OSC 7 report, percent-decoded; null when it is not a file URL with an absolute path. */
export function parseDirectoryReport(data: string): DirectoryReport | null {
  const match = /^file:\/\/([^/]*)(\/.*)$/is.exec(data);
  if (match === null) return null;
  let host: string;
  let path: string;
  try {
    host = decodeURIComponent(match[1] ?? '').toLowerCase();
    path = decodeURIComponent(match[2] ?? '');
  } catch {
    // A malformed escape.
    return null;
  }
  if (path.length > MAX_PATH_LENGTH || hasControlCharacter(path)) return null;
  return { host, path };
}

function hasControlCharacter(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x20 || code === 0x7f) return true;
  }
  return false;
}

/** Whether a report's host part names this machine. */
export function isLocalHost(host: string, hostName: string): boolean {
  return host === '' || host === 'localhost' || (hostName !== '' && host === hostName.toLowerCase());
}

export interface WorkingDirectoryDeps {
  /** The host's reading of the shell process's directory; null once that directory has been removed. */
  read(): Promise<string | null>;
  isLocalHost(host: string): boolean;
  /** The live directory changed to this one. */
  changed(directory: string): void;
  /** The shell reported a directory on another machine ("host:path", shown as text), or null: it is back here. */
  remoteChanged?(text: string | null): void;
  setTimer: SetTimer;
}

export class WorkingDirectory {
  /** The directory the shell last reported of itself, when it reports. */
  private reported: string | null = null;
  private remote: string | null = null;
  private known: string;
  private readonly quiet = new MutableDisposable();
  private readonly latest = new MutableDisposable();
  private disposed = false;

  /** `start`: the directory the shell was started in, empty when the host chose it. */
  constructor(
    private readonly deps: WorkingDirectoryDeps,
    start: string,
  ) {
    this.known = start;
  }

  /**
   * An OSC 7 report from the terminal. A report of another machine (a remote shell) never becomes the
   * directory new terminals use; it is only told on, as text.
   */
  report(data: string): void {
    const report = parseDirectoryReport(data);
    if (report === null) return;
    const local = this.deps.isLocalHost(report.host);
    this.setRemote(local ? null : remoteDirectoryText(report));
    if (!local) return;
    this.reported = report.path;
    this.learn(report.path);
  }

  /** Input on its way to the shell: a command line entered may change the directory. */
  inputSent(data: string): void {
    if (this.reported !== null || !/[\r\n]/.test(data)) return;
    this.latest.value ??= this.deps.setTimer(READ_LATEST_MS, () => void this.readNow());
    this.quiet.value = this.deps.setTimer(READ_QUIET_MS, () => void this.readNow());
  }

  /** The shell printed: a pending reading waits until it has been quiet. */
  outputArrived(): void {
    if (this.quiet.value !== undefined) this.quiet.value = this.deps.setTimer(READ_QUIET_MS, () => void this.readNow());
  }

  /**
   * Where the shell is now: its own report, else a fresh reading; null when neither tells (the directory
   * was removed, the shell has ended).
   */
  async current(): Promise<string | null> {
    if (this.reported !== null) return this.reported;
    return this.readNow();
  }

  dispose(): void {
    this.disposed = true;
    this.quiet.dispose();
    this.latest.dispose();
  }

  private async readNow(): Promise<string | null> {
    this.quiet.value = undefined;
    this.latest.value = undefined;
    let directory: string | null;
    try {
      directory = await this.deps.read();
    } catch {
      return null;
    }
    // A report that came meanwhile is newer than this reading.
    if (this.reported !== null) return this.reported;
    if (directory !== null) this.learn(directory);
    return directory;
  }

  private setRemote(text: string | null): void {
    if (this.disposed || text === this.remote) return;
    this.remote = text;
    this.deps.remoteChanged?.(text);
  }

  private learn(directory: string): void {
    if (this.disposed || directory === this.known) return;
    this.known = directory;
    this.deps.changed(directory);
  }
}
