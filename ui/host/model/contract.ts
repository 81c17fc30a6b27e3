// The typed contract between the interface and the host (docs/bridge.md). Types and pure decoders only:
// no DOM, so the fake host and the tests share it with the real wrapper.

/** Random version-4 UUID chosen by the interface; it also becomes part of both event names. */
export type SessionId = string;

export type Unlisten = () => void;

// Argument records are type aliases, not interfaces, so they stay assignable to a plain JSON record.
export type PtySpawnArgs = {
  id: SessionId;
  gen: number;
  program: string;
  args: string[];
  cwd: string;
  cols: number;
  rows: number;
};
export type PtyWriteArgs = {
  id: SessionId;
  data: string;
};
export type PtyWriteBinaryArgs = {
  id: SessionId;
  data: number[];
};
export type PtyResizeArgs = {
  id: SessionId;
  cols: number;
  rows: number;
};
/** The terminal has parsed `chars` more UTF-16 code units of this session's output (flow control). */
export type PtyAckArgs = {
  id: SessionId;
  gen: number;
  chars: number;
};
export type PtyKillArgs = {
  id: SessionId;
};
export type PathExistsArgs = {
  path: string;
};

/** The seven commands: argument record and reply of each. */
export interface HostCommands {
  pty_spawn: { args: PtySpawnArgs; reply: null };
  pty_write: { args: PtyWriteArgs; reply: null };
  pty_write_binary: { args: PtyWriteBinaryArgs; reply: null };
  pty_resize: { args: PtyResizeArgs; reply: null };
  pty_ack: { args: PtyAckArgs; reply: null };
  pty_kill: { args: PtyKillArgs; reply: null };
  get_home_dir: { args: Record<string, never>; reply: string };
  path_exists: { args: PathExistsArgs; reply: boolean };
}
export type CommandName = keyof HostCommands;
export type CommandArgs<C extends CommandName> = HostCommands[C]['args'];
export type CommandReply<C extends CommandName> = HostCommands[C]['reply'];

const REPLY_KINDS: { readonly [C in CommandName]: 'null' | 'string' | 'boolean' } = {
  pty_spawn: 'null',
  pty_write: 'null',
  pty_write_binary: 'null',
  pty_resize: 'null',
  pty_ack: 'null',
  pty_kill: 'null',
  get_home_dir: 'string',
  path_exists: 'boolean',
};

/** Checks a reply against the command's reply type; a mismatch means the two sides disagree. */
export function isReplyOf<C extends CommandName>(cmd: C, reply: unknown): reply is CommandReply<C> {
  const kind = REPLY_KINDS[cmd];
  // Commands without a result may answer null or nothing at all, depending on the transport.
  if (kind === 'null') return reply === null || reply === undefined;
  return typeof reply === kind;
}

export interface ShellProfile {
  key: string;
  label: string;
  program: string;
  args: string[];
}
export interface ShellCatalogue {
  shells: ShellProfile[];
  loginShell: string | null;
}

/** The global that the host injects as `window.__KAVRO_HOST__`. */
export interface KavroHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  window: {
    minimize(): Promise<void>;
    toggleMaximize(): Promise<void>;
    isMaximized(): Promise<boolean>;
    close(): Promise<void>;
    startDragging(button: number, grab?: { x: number; y: number }): Promise<void>;
    isFullscreen(): Promise<boolean>;
    setFullscreen(on: boolean): Promise<void>;
    setFocus(): Promise<void>;
    show(): Promise<void>;
  };
  dialog: { pickFolder(start: string): Promise<string | null> };
  opener: { openUrl(url: string): Promise<void> };
  app: {
    version(): Promise<string>;
    restart(): Promise<void>;
    shells(): Promise<unknown>;
  };
  /** The interface storage kept by the host in a file; a host without it leaves the web view's storage in use. */
  storage?: {
    load(): Promise<unknown>;
    write(changes: StorageChange[]): Promise<unknown>;
  };
}

// Interface storage -----------------------------------------------------------------------------------

/** One change of the interface storage: a key and its new value, or null to remove it. */
export type StorageChange = [key: string, value: string | null];

export interface StorageSnapshot {
  /** No storage file existed yet: what the web view's own storage holds is imported once. */
  fresh: boolean;
  entries: Map<string, string>;
}

/** The reply of `storage.load`, or null when it does not have the documented shape. */
export function decodeStorageSnapshot(value: unknown): StorageSnapshot | null {
  if (!isRecord(value) || typeof value.fresh !== 'boolean' || !isRecord(value.entries)) return null;
  const entries = new Map<string, string>();
  for (const [key, text] of Object.entries(value.entries)) {
    if (typeof text !== 'string') return null;
    entries.set(key, text);
  }
  return { fresh: value.fresh, entries };
}

// Events ---------------------------------------------------------------------------------------------

/** Event names may hold only these characters; the bridge refuses any other name. */
const EVENT_NAME = /^[A-Za-z0-9\-/:_]+$/;

export function isValidEventName(name: string): boolean {
  return EVENT_NAME.test(name);
}

export const ptyOutputEvent = (id: SessionId): string => `pty-output-${id}`;
export const ptyExitEvent = (id: SessionId): string => `pty-exit-${id}`;

export interface PtyOutputPayload {
  gen: number;
  data: string;
}
export interface PtyExitPayload {
  gen: number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isGeneration(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

export function decodeOutputPayload(payload: unknown): PtyOutputPayload | null {
  if (!isRecord(payload) || !isGeneration(payload.gen) || typeof payload.data !== 'string') return null;
  return { gen: payload.gen, data: payload.data };
}

export function decodeExitPayload(payload: unknown): PtyExitPayload | null {
  if (!isRecord(payload) || !isGeneration(payload.gen)) return null;
  return { gen: payload.gen };
}

/** The PTY commands and events as one contract keyed by session id. */
export interface PtyChannel {
  spawn(args: PtySpawnArgs): Promise<null>;
  write(id: SessionId, data: string): Promise<null>;
  writeBinary(id: SessionId, data: number[]): Promise<null>;
  resize(id: SessionId, cols: number, rows: number): Promise<null>;
  ack(id: SessionId, gen: number, chars: number): Promise<null>;
  kill(id: SessionId): Promise<null>;
  onOutput(id: SessionId, handler: (payload: PtyOutputPayload) => void): Promise<Unlisten>;
  onExit(id: SessionId, handler: (payload: PtyExitPayload) => void): Promise<Unlisten>;
}

// Shell catalogue ------------------------------------------------------------------------------------

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

function decodeProfile(value: unknown): ShellProfile | null {
  if (!isRecord(value)) return null;
  const { key, label, program, args } = value;
  if (typeof key !== 'string' || typeof label !== 'string' || typeof program !== 'string') return null;
  if (!isStringList(args)) return null;
  return { key, label, program, args: [...args] };
}

/** The reply of `app.shells`, or null when it does not have the documented shape. */
export function decodeShellCatalogue(value: unknown): ShellCatalogue | null {
  if (!isRecord(value) || !Array.isArray(value.shells)) return null;
  const shells: ShellProfile[] = [];
  for (const item of value.shells) {
    const profile = decodeProfile(item);
    if (profile === null) return null;
    shells.push(profile);
  }
  const { loginShell } = value;
  if (loginShell !== null && typeof loginShell !== 'string') return null;
  return { shells, loginShell };
}

/** The shell to start: the account's login shell when the catalogue lists it, else the first one. */
export function startShell(catalogue: ShellCatalogue): ShellProfile | null {
  const login = catalogue.shells.find((shell) => shell.key === catalogue.loginShell);
  return login ?? catalogue.shells[0] ?? null;
}

/** Host errors are plain strings; anything else that a rejection carries is turned into one. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (isRecord(reason) && typeof reason.message === 'string') return reason.message;
  return String(reason);
}
