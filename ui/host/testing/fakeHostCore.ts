// A simulated host for tests: the same global shape as the real bridge, with one echoing "shell" per
// pty_spawn session. It checks arguments and answers errors with the host's texts, so the interface
// meets the same refusals in a browser test as inside the host.
import {
  DESKTOP_LOOK_EVENT,
  type DesktopLook,
  commandRow,
  isCommand,
  isValidEventName,
  METHOD_NAMES,
  methodRow,
  ptyExitEvent,
  ptyOutputEvent,
  splitMethod,
  type ArgType,
  type RequiredArgType,
  type CommandArgs,
  type CommandName,
  type CommandReply,
  type KavroHost,
  type MethodName,
  type MethodParams,
  type SavedScrollback,
  type ShellCatalogue,
  type StorageChange,
  type Unlisten,
  type UpdateOffer,
} from '../model/contract';
import { fakeDisplayHost } from './fakeLinkHost';

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const isByte = (v: unknown): boolean => isInt(v) && v >= 0 && v <= 0xff;

function shown(value: unknown): string {
  // JSON.stringify gives undefined for undefined and functions, whatever its declared type says.
  const text = (JSON.stringify(value) as string | undefined) ?? 'null';
  return text.length > 40 ? `${text.slice(0, 37)}...` : text;
}

/** Why a value does not decode as the type, in the host's words; null when it decodes. */
function refusal(type: ArgType, value: unknown): string | null {
  switch (type.endsWith('?') ? (type.slice(0, -1) as RequiredArgType) : (type as RequiredArgType)) {
    case 'boolean':
      return typeof value === 'boolean' ? null : `expected true or false, got ${shown(value)}`;
    case 'string':
      return typeof value === 'string' ? null : `expected a string, got ${shown(value)}`;
    case 'u64':
      return isInt(value) && value >= 0 ? null : `expected a non-negative integer, got ${shown(value)}`;
    case 'u16':
      return isInt(value) && value >= 0 && value <= 0xffff ? null : `expected an integer from 0 to 65535, got ${shown(value)}`;
    case 'strings': {
      if (!Array.isArray(value)) return `expected a list of strings, got ${shown(value)}`;
      const bad: unknown = value.find((item) => typeof item !== 'string');
      return bad === undefined ? null : `expected a list of strings, got an element ${shown(bad)}`;
    }
    case 'bytes': {
      if (!Array.isArray(value)) return `expected a list of integers from 0 to 255, got ${shown(value)}`;
      const index = value.findIndex((item) => !isByte(item));
      return index < 0 ? null : `expected a list of integers from 0 to 255, got an element ${shown(value[index])}`;
    }
  }
}

export const unknownCommandError = (cmd: string): string => `unknown command: ${cmd}`;
export const invalidEventError = (event: string): string => `invalid event name: ${event}`;
export const urlRefusedError = (url: string): string => `url not allowed: ${url}`;

/** Decodes a call's arguments as the host does: the first key missing or of the wrong type fails it. */
export function checkArgs(cmd: string, args: unknown): string | null {
  if (!isCommand(cmd)) return unknownCommandError(cmd);
  const record: Record<string, unknown> =
    typeof args === 'object' && args !== null && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
  for (const [key, type] of Object.entries(commandRow(cmd).args)) {
    const prefix = `invalid args \`${key}\` for command \`${cmd}\`: `;
    if (!Object.hasOwn(record, key)) {
      if (type.endsWith('?')) continue;
      return `${prefix}missing required key \`${key}\``;
    }
    const why = refusal(type, record[key]);
    if (why !== null) return prefix + why;
  }
  return null;
}

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

function urlScheme(url: string): string | null {
  const match = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url);
  return match?.[1] === undefined ? null : `${match[1].toLowerCase()}:`;
}

/** One recorded call, with its wire operation name; `listen`/`unlisten` are recorded too. */
export interface FakeCall {
  op: string;
  cmd?: string;
  args: Record<string, unknown>;
}

export interface FakeSessionInfo {
  id: string;
  gen: number;
  program: string;
  args: string[];
  cwd: string;
  cols: number;
  rows: number;
}

interface FakeSession extends FakeSessionInfo {
  inputClosed: boolean;
  /** Where the shell is now; null once that directory has been removed. */
  directory: string | null;
  /** The program the terminal runs in its foreground; null while the shell has it. */
  foreground: string | null;
}

export interface FakeConfig {
  home?: string;
  shells?: ShellCatalogue;
  /** What the folder picker answers; null is a cancelled dialog. */
  pickFolder?: string | null;
  /** Makes the folder picker fail with this text; null lets it answer again. */
  failPickFolder?: string | null;
  /** Paths that `path_exists` finds. */
  existingPaths?: string[];
  /** What the host's storage file holds; null when there is none yet. */
  storage?: Record<string, string> | null;
  /** Makes every storage write fail with this text; null lets them succeed again. */
  failStorageWrites?: string | null;
  /** The machine's name. */
  hostname?: string;
  /** What `app.monospaceFonts` answers. */
  monospaceFonts?: { families: string[]; desktop: string | null };
  /** What `app.desktopLook` answers; a change is also sent as "desktop-look-changed", as the desktop's is. */
  desktopLook?: DesktopLook;
  /** What `update.check` answers: an offer, or null for none (the default). */
  updateOffer?: UpdateOffer | null;
  /** The terminal texts the host has saved, by tab id (no journal unless given). */
  scrollback?: Record<string, StoredScrollback>;
  /** Makes `update.check` fail with this text; null lets it answer again. */
  failUpdateCheck?: string | null;
  /** Makes `update.downloadAndInstall` fail with this text; null lets it succeed again. */
  failInstall?: string | null;
  /** Installations wait for `finishInstall` before they answer. */
  holdInstalls?: boolean;
}

/** A saved text as a test gives it: without a journal unless one is named. */
export type StoredScrollback = Omit<SavedScrollback, 'journal' | 'lost'> & Partial<Pick<SavedScrollback, 'journal' | 'lost'>>;

/** Test control object, exposed in pages as `window.__KAVRO_FAKE__`. */
export interface FakeControl {
  /** Writes text as output of a session's shell. */
  print(id: string, text: string): void;
  /** Ends a session's shell: its remaining output, then the exit event. */
  exit(id: string): void;
  /** Stops a session's input, as a dead writer thread does; later writes fail with "pty closed". */
  closeInput(id: string): void;
  /** Moves a session's shell to another directory, as `cd` does; null as if that directory were removed. */
  chdir(id: string, directory: string | null): void;
  /** Starts a program in a session's foreground, as a command line does; null as if it ended. */
  runForeground(id: string, program: string | null): void;
  /** Makes the next pty_spawn fail with this text. */
  failNextSpawn(text: string): void;
  configure(config: FakeConfig): void;
  calls(): FakeCall[];
  clearCalls(): void;
  sessions(): FakeSessionInfo[];
  /** Everything a session id's shells have printed so far, for waiting on echoes. */
  output(id: string): string;
  /** What the host's storage file holds now; null when there is none. */
  storage(): Record<string, string> | null;
  /** The terminal texts saved now, by tab id. */
  scrollback(): Record<string, SavedScrollback>;
  /** Answers the installations held so far: with this failure text, or success when there is none. */
  finishInstall(failure?: string): void;
}

export const DEFAULT_SHELLS: ShellCatalogue = {
  shells: [
    { key: 'bash', label: 'Bash', program: 'bash', args: [] },
    { key: 'sh', label: 'sh', program: 'sh', args: [] },
  ],
  loginShell: 'bash',
};

const basename = (path: string): string => path.slice(path.lastIndexOf('/') + 1);

type Handler = (payload: unknown) => void;

export class FakeHostCore {
  private readonly sessions = new Map<string, FakeSession>();
  private readonly listeners = new Map<string, Set<Handler>>();
  private readonly recorded: FakeCall[] = [];
  private readonly sent = new Map<string, string>();
  private spawnError: string | null = null;
  private home = '/home/kavro';
  private shells: ShellCatalogue = DEFAULT_SHELLS;
  private pickFolderResult: string | null = null;
  private pickFolderFailure: string | null = null;
  private existingPaths = new Set<string>();
  private hostname = 'fakehost';
  private desktopLook: DesktopLook = { colorScheme: null, cursorBlink: true, cursorBlinkTimeoutMs: 10_000 };
  private monospaceFonts = { families: ['DejaVu Sans Mono', 'Liberation Mono', 'Noto Sans Mono'], desktop: 'DejaVu Sans Mono' as string | null };
  /** The notifications the page asked for, oldest first. */
  readonly notices: { id: string; title: string; body: string }[] = [];
  private maximized = false;
  private fullscreen = false;
  // An existing, empty storage file unless a test says otherwise, so nothing of the browser is imported.
  private storageEntries: Map<string, string> | null = new Map();
  private storageFailure: string | null = null;
  private scrollbackTexts = new Map<string, SavedScrollback>();
  private updateOffer: UpdateOffer | null = null;
  private updateCheckFailure: string | null = null;
  private installFailure: string | null = null;
  private holdInstalls = false;
  private readonly heldInstalls: ((failure: string | undefined) => void)[] = [];

  /** `defer` runs a function later, after the current task, as event delivery does in the host. */
  constructor(private readonly defer: (fn: () => void) => void) {}

  /** What each method of the global does here; the table of operations makes the global's shape. */
  private readonly methods: { readonly [M in MethodName]: (...params: MethodParams<M>) => unknown } = {
    'window.minimize': () => undefined,
    'window.toggleMaximize': () => void (this.maximized = !this.maximized),
    'window.isMaximized': () => this.maximized,
    // As the host: the page is asked to save first, and may hold the user's close while it asks.
    'window.close': (ask) => this.emit('window-close-requested', ask === false ? null : { ask: true }),
    'window.holdClose': () => undefined,
    'window.answerClose': () => undefined,
    'window.startDragging': () => undefined,
    'window.isFullscreen': () => this.fullscreen,
    'window.setFullscreen': (on) => void (this.fullscreen = on),
    'window.setFocus': () => undefined,
    'window.show': () => undefined,
    'window.beep': () => undefined,
    'dialog.pickFolder': () => (this.pickFolderFailure === null ? this.pickFolderResult : fail(this.pickFolderFailure)),
    'opener.openUrl': (url) => {
      const scheme = urlScheme(url);
      // As the host: printable ASCII only, as the page's URL parser writes a URL.
      const printable = /^[ -~]*$/.test(url);
      if (scheme === null || !OPENABLE_SCHEMES.has(scheme) || !printable) fail(urlRefusedError(url));
    },
    'link.displayHost': (host) => fakeDisplayHost(host),
    'app.version': () => '0.2.2',
    'app.hostname': () => this.hostname,
    'app.notify': (id, title, body) => void this.notices.push({ id, title, body }),
    'app.restart': () => undefined,
    'app.shells': () => copyCatalogue(this.shells),
    'app.desktopLook': () => ({ ...this.desktopLook }),
    'app.monospaceFonts': () => ({ families: [...this.monospaceFonts.families], desktop: this.monospaceFonts.desktop }),
    'storage.load': () => ({ fresh: this.storageEntries === null, entries: Object.fromEntries(this.storageEntries ?? []) }),
    'storage.write': (changes) => this.writeStorage(changes),
    'scrollback.save': (id, text) => void this.scrollbackTexts.set(id, { savedAt: Date.now(), text, journal: '', lost: false }),
    'scrollback.load': (id) => this.scrollbackTexts.get(id) ?? null,
    'scrollback.remove': (id) => void this.scrollbackTexts.delete(id),
    'scrollback.keepOnly': (keep) => {
      for (const id of [...this.scrollbackTexts.keys()]) if (!keep.includes(id)) this.scrollbackTexts.delete(id);
    },
    'update.check': () => (this.updateCheckFailure === null ? this.updateOffer && { ...this.updateOffer } : fail(this.updateCheckFailure)),
    'update.downloadAndInstall': () => this.install(),
  };

  /** The object to install as the host global: frozen, like the real one. */
  host(): KavroHost {
    const namespaces: Record<string, Record<string, (...params: unknown[]) => Promise<unknown>>> = {};
    for (const op of METHOD_NAMES) {
      const [namespace, name] = splitMethod(op);
      const run = this.methods[op] as (...params: unknown[]) => unknown;
      (namespaces[namespace] ??= {})[name] = (...params) => {
        this.recorded.push({ op, args: methodRow(op).wire(...params) });
        return settle(() => run(...params));
      };
    }
    const frozen = Object.fromEntries(Object.entries(namespaces).map(([name, methods]) => [name, Object.freeze(methods)]));
    return Object.freeze({
      invoke: (cmd: string, args?: Record<string, unknown>) => this.invoke(cmd, args ?? {}),
      listen: (event: string, handler: Handler) => this.listen(event, handler),
      ...frozen,
    }) as unknown as KavroHost;
  }

  control(): FakeControl {
    return {
      print: (id, text) => this.emitOutput(this.mustFind(id), text),
      exit: (id) => this.end(this.mustFind(id)),
      closeInput: (id) => void (this.mustFind(id).inputClosed = true),
      chdir: (id, directory) => void (this.mustFind(id).directory = directory),
      runForeground: (id, program) => void (this.mustFind(id).foreground = program),
      failNextSpawn: (text) => void (this.spawnError = text),
      configure: (config) => this.configure(config),
      calls: () => this.recorded.map((call) => ({ ...call })),
      clearCalls: () => void (this.recorded.length = 0),
      sessions: () => [...this.sessions.values()].map(({ inputClosed: _closed, directory: _directory, foreground: _foreground, ...info }) => info),
      output: (id) => this.sent.get(id) ?? '',
      storage: () => (this.storageEntries === null ? null : Object.fromEntries(this.storageEntries)),
      scrollback: () => Object.fromEntries(this.scrollbackTexts),
      finishInstall: (failure) => {
        for (const finish of this.heldInstalls.splice(0)) finish(failure);
      },
    };
  }

  private configure(config: FakeConfig): void {
    if (config.home !== undefined) this.home = config.home;
    if (config.shells !== undefined) this.shells = copyCatalogue(config.shells);
    if (config.pickFolder !== undefined) this.pickFolderResult = config.pickFolder;
    if (config.failPickFolder !== undefined) this.pickFolderFailure = config.failPickFolder;
    if (config.existingPaths !== undefined) this.existingPaths = new Set(config.existingPaths);
    if (config.storage !== undefined) {
      this.storageEntries = config.storage === null ? null : new Map(Object.entries(config.storage));
    }
    if (config.failStorageWrites !== undefined) this.storageFailure = config.failStorageWrites;
    if (config.hostname !== undefined) this.hostname = config.hostname;
    if (config.desktopLook !== undefined) {
      this.desktopLook = { ...config.desktopLook };
      this.emit(DESKTOP_LOOK_EVENT, { ...this.desktopLook });
    }
    if (config.monospaceFonts !== undefined) this.monospaceFonts = { ...config.monospaceFonts, families: [...config.monospaceFonts.families] };
    if (config.scrollback !== undefined) {
      this.scrollbackTexts = new Map(
        Object.entries(config.scrollback).map(([id, saved]) => [id, { journal: '', lost: false, ...saved }]),
      );
    }
    if (config.updateOffer !== undefined) this.updateOffer = config.updateOffer;
    if (config.failUpdateCheck !== undefined) this.updateCheckFailure = config.failUpdateCheck;
    if (config.failInstall !== undefined) this.installFailure = config.failInstall;
    if (config.holdInstalls !== undefined) this.holdInstalls = config.holdInstalls;
  }

  private install(): null | Promise<null> {
    if (!this.holdInstalls) return this.installFailure === null ? null : fail(this.installFailure);
    return new Promise<null>((resolve, reject) => {
      this.heldInstalls.push((failure) => {
        if (failure === undefined) resolve(null);
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
        else reject(failure);
      });
    });
  }

  private writeStorage(changes: StorageChange[]): null {
    if (this.storageFailure !== null) fail(`storage write failed: ${this.storageFailure}`);
    const entries = new Map(this.storageEntries ?? []);
    for (const [key, value] of changes) {
      if (value === null) entries.delete(key);
      else entries.set(key, value);
    }
    this.storageEntries = entries;
    return null;
  }

  private mustFind(id: string): FakeSession {
    const session = this.sessions.get(id);
    if (session === undefined) throw new Error(`fake host: no session ${id}`);
    return session;
  }

  private invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.recorded.push({ op: 'invoke', cmd, args });
    const refused = checkArgs(cmd, args);
    if (refused !== null) return settle(() => fail(refused));
    const run = this.commands[cmd as CommandName] as (args: Record<string, unknown>) => unknown;
    return settle(() => run(args));
  }

  /** What each command does here, with arguments already checked; throws the host's error text. */
  private readonly commands: { readonly [C in CommandName]: (args: CommandArgs<C>) => CommandReply<C> } = {
    pty_spawn: (args) => {
      const { id, program } = args;
      const spawnError = this.spawnError;
      this.spawnError = null;
      if (spawnError !== null) fail(spawnError);
      if (!isValidEventName(ptyOutputEvent(id))) {
        fail(`invalid pty id: ${id} (letters, digits, -, /, : and _ only)`);
      }
      const known = this.shells.shells.some((shell) => basename(shell.program) === basename(program));
      if (!known) fail(`program not allowed: ${program}`);
      if (this.sessions.has(id)) fail(`pty ${id} already exists`);
      this.sessions.set(id, {
        id,
        gen: args.gen,
        program,
        args: [...args.args],
        cwd: args.cwd,
        cols: Math.max(2, args.cols),
        rows: Math.max(2, args.rows),
        inputClosed: false,
        // An empty directory starts the shell in the home directory.
        directory: args.cwd === '' ? this.home : args.cwd,
        foreground: null,
      });
      return null;
    },
    pty_write: ({ id, data }) => {
      // A terminal in cooked mode echoes what is typed, with CR shown as a new line.
      this.emitOutput(this.writable(id), data.replaceAll('\r', '\r\n'));
      return null;
    },
    pty_write_binary: ({ id }) => {
      this.writable(id);
      return null;
    },
    pty_resize: ({ id, cols, rows }) => {
      const session = this.sessions.get(id);
      if (session === undefined) fail('no such pty');
      session.cols = Math.max(2, cols);
      session.rows = Math.max(2, rows);
      return null;
    },
    // The simulated shell never outruns the page, so acknowledgements only need a live session.
    pty_ack: ({ id }) => (this.sessions.has(id) ? null : fail('no such pty')),
    pty_kill: ({ id }) => {
      const session = this.sessions.get(id);
      if (session !== undefined) this.end(session);
      return null;
    },
    // Sessions live only as long as the page here: nothing is ever held for a later one.
    pty_list: () => [],
    pty_attach: () => fail('no such pty'),
    pty_cwd: ({ id }) => {
      const session = this.sessions.get(id);
      if (session === undefined) fail('no such pty');
      return session.directory;
    },
    pty_foreground: ({ id }) => {
      const session = this.sessions.get(id);
      if (session === undefined) fail('no such pty');
      return session.foreground;
    },
    get_home_dir: () => this.home,
    path_exists: ({ path }) => basename(path).toLowerCase() === 'bash.exe' && this.existingPaths.has(path),
  };

  private writable(id: string): FakeSession {
    const session = this.sessions.get(id);
    if (session === undefined) fail('no such pty');
    if (session.inputClosed) fail('pty closed');
    return session;
  }

  /** Ends a session: it leaves the table at once; its exit event follows its last output. */
  private end(session: FakeSession): void {
    this.sessions.delete(session.id);
    this.emit(ptyExitEvent(session.id), { gen: session.gen });
  }

  private emitOutput(session: FakeSession, data: string): void {
    if (data === '') return;
    this.sent.set(session.id, (this.sent.get(session.id) ?? '') + data);
    this.emit(ptyOutputEvent(session.id), { gen: session.gen, data });
  }

  private emit(event: string, payload: Record<string, unknown> | null): void {
    this.defer(() => {
      for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ ...payload });
    });
  }

  private listen(event: string, handler: Handler): Promise<Unlisten> {
    this.recorded.push({ op: 'listen', args: { event } });
    if (!isValidEventName(event)) return settle(() => fail(invalidEventError(event)));
    const handlers = this.listeners.get(event) ?? new Set<Handler>();
    this.listeners.set(event, handlers);
    // A wrapper per subscription, so the same handler listened twice is unlistened once per call.
    const entry: Handler = (payload) => handler(payload);
    handlers.add(entry);
    return Promise.resolve(() => {
      if (!handlers.delete(entry)) return;
      this.recorded.push({ op: 'unlisten', args: { event } });
      if (handlers.size === 0) this.listeners.delete(event);
    });
  }
}

/** A promise of fn's result; what fn throws (a host error text) becomes the rejection reason. */
function settle<T>(fn: () => T): Promise<T> {
  return new Promise<T>((resolve) => resolve(fn()));
}

function fail(text: string): never {
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- host errors are plain strings
  throw text;
}

function copyCatalogue(catalogue: ShellCatalogue): ShellCatalogue {
  return {
    shells: catalogue.shells.map((shell) => ({ ...shell, args: [...shell.args] })),
    loginShell: catalogue.loginShell,
  };
}
