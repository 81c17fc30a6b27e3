// The typed contract between the interface and the host (docs/bridge.md). Types and pure decoders only:
// no DOM, so the fake host and the tests share it with the real wrapper.

/** Random version-4 UUID chosen by the interface; it also becomes part of both event names. */
export type SessionId = string;

export type Unlisten = () => void;

// The host's operations -------------------------------------------------------------------------------
// One table names every operation the page may call, with its arguments and its reply. The page's wrapper
// (host.ts) and the fake host are derived from it: adding an operation on the interface side is one row
// here and its use (plus, for the fake, what it answers).

/**
 * Argument types as the host decodes them, strictly: the first key missing or of another type fails the call.
 * A type ending in `?` is of a key that may be left out.
 */
export type RequiredArgType = 'string' | 'u64' | 'u16' | 'strings' | 'bytes' | 'boolean';
export type ArgType = RequiredArgType | `${RequiredArgType}?`;
interface RequiredArgValues {
  string: string;
  u64: number;
  u16: number;
  strings: string[];
  bytes: number[];
  boolean: boolean;
}
type ArgValues = RequiredArgValues & { [T in RequiredArgType as `${T}?`]: RequiredArgValues[T] | undefined };

/** What a reply decoder gives for a reply without the documented shape: the two sides disagree. */
export const MALFORMED: unique symbol = Symbol('malformed reply');
export type ReplyDecoder<R> = (reply: unknown) => R | typeof MALFORMED;

/** A command of the host, sent as `invoke {cmd, args}`: its argument keys in the order the host decodes them. */
export interface CommandRow<A extends Readonly<Record<string, ArgType>>, R> {
  readonly via: 'invoke';
  readonly args: A;
  readonly reply: ReplyDecoder<R>;
}
/** A method of the bridge global (`namespace.name`): `wire` gives the argument record the bridge sends. */
export interface MethodRow<P extends unknown[], R> {
  readonly via: 'method';
  readonly wire: (...params: P) => Record<string, unknown>;
  readonly reply: ReplyDecoder<R>;
}

const command = <const A extends Readonly<Record<string, ArgType>>, R>(args: A, reply: ReplyDecoder<R>): CommandRow<A, R> => ({
  via: 'invoke',
  args,
  reply,
});
const method = <P extends unknown[], R>(wire: (...params: P) => Record<string, unknown>, reply: ReplyDecoder<R>): MethodRow<P, R> => ({
  via: 'method',
  wire,
  reply,
});
const noArgs = (): Record<string, unknown> => ({});

// Commands without a result may answer null or nothing at all, depending on the transport.
const nullReply: ReplyDecoder<null> = (reply) => (reply === null || reply === undefined ? null : MALFORMED);
const stringReply: ReplyDecoder<string> = (reply) => (typeof reply === 'string' ? reply : MALFORMED);
const booleanReply: ReplyDecoder<boolean> = (reply) => (typeof reply === 'boolean' ? reply : MALFORMED);
const pathOrNullReply: ReplyDecoder<string | null> = (reply) => (reply === null || typeof reply === 'string' ? reply : MALFORMED);
/** Operations that only act: whatever comes back is of no interest. */
const ignoredReply: ReplyDecoder<void> = () => undefined;
const decoded =
  <R>(decode: (value: unknown) => R | null): ReplyDecoder<R> =>
  (reply) =>
    decode(reply) ?? MALFORMED;

export const HOST_OPERATIONS = {
  pty_spawn: command(
    // Without `integration`, or with it true, the shell starts with the product's shell integration.
    { id: 'string', gen: 'u64', program: 'string', args: 'strings', cwd: 'string', cols: 'u16', rows: 'u16', integration: 'boolean?' },
    nullReply,
  ),
  pty_write: command({ id: 'string', data: 'string' }, nullReply),
  pty_write_binary: command({ id: 'string', data: 'bytes' }, nullReply),
  pty_resize: command({ id: 'string', cols: 'u16', rows: 'u16' }, nullReply),
  /** The terminal has parsed `chars` more UTF-16 code units of this session's output (flow control). */
  pty_ack: command({ id: 'string', gen: 'u64', chars: 'u64' }, nullReply),
  pty_kill: command({ id: 'string' }, nullReply),
  /** The sessions the host holds for no page (a replaced page's), and whether each has ended. */
  pty_list: command({}, decoded(decodeHeldSessions)),
  /** Binds a held session to this page's generation; its stream for it starts at `offset` (or the oldest byte kept). */
  pty_attach: command({ id: 'string', gen: 'u64', offset: 'u64' }, decoded(decodeAttached)),
  /** The shell's current directory; null once that directory has been removed. */
  pty_cwd: command({ id: 'string' }, pathOrNullReply),
  /** The command name of the program the terminal runs in its foreground; null while its shell has it. */
  pty_foreground: command({ id: 'string' }, pathOrNullReply),
  get_home_dir: command({}, stringReply),
  path_exists: command({ path: 'string' }, booleanReply),

  'window.minimize': method(noArgs, ignoredReply),
  'window.toggleMaximize': method(noArgs, ignoredReply),
  'window.isMaximized': method(noArgs, booleanReply),
  /** Lets the page save and unload handlers run, then closes the window; unless `ask` is false, the page may hold it to ask first. */
  'window.close': method((ask?: boolean) => (ask === undefined ? {} : { ask }), ignoredReply),
  /** Called while the user's close is being told: the window waits for `window.answerClose`. */
  'window.holdClose': method(noArgs, ignoredReply),
  'window.answerClose': method((close: boolean) => ({ close }), ignoredReply),
  /** System move with the pressed mouse button (1 = left), keeping the window point `grab` under the pointer. */
  'window.startDragging': method((button: number, grab?: { x: number; y: number }) => ({ button, ...grab }), ignoredReply),
  'window.isFullscreen': method(noArgs, booleanReply),
  'window.setFullscreen': method((on: boolean) => ({ on }), ignoredReply),
  'window.setFocus': method(noArgs, ignoredReply),
  'window.show': method(noArgs, ignoredReply),
  /** The desktop's bell, as its settings make it. */
  'window.beep': method(noArgs, ignoredReply),
  /** Null when the user cancels. */
  'dialog.pickFolder': method((start: string) => ({ start }), pathOrNullReply),
  /** The host opens only http:, https:, mailto: and tel: URLs. */
  'opener.openUrl': method((url: string) => ({ url }), ignoredReply),
  /** How a link's host (ASCII, as the URL parser writes it) may be shown: ICU's spoof checker decides. */
  'link.displayHost': method((host: string) => ({ host }), decoded(decodeHostDisplay)),
  'app.version': method(noArgs, stringReply),
  /** The machine's name, to tell a shell's directory reports from those of a remote shell. */
  'app.hostname': method(noArgs, stringReply),
  /**
   * A desktop notification about a terminal; a click on it raises "notification-activated" {id}. The host
   * keeps the texts plain and capped; it refuses an id that names no possible terminal.
   */
  'app.notify': method((id: string, title: string, body: string) => ({ id, title, body }), ignoredReply),
  'app.restart': method(noArgs, ignoredReply),
  /** Linux edition: the catalogue shells found on PATH, and the login shell's key when it is one of them. */
  'app.shells': method(noArgs, decoded(decodeShellCatalogue)),
  /** The monospace families installed (fontconfig), and the desktop's monospace family or null. */
  'app.monospaceFonts': method(noArgs, decoded(decodeMonospaceFonts)),
  /** The desktop's dark or light preference and cursor blinking; sent again as "desktop-look-changed". */
  'app.desktopLook': method(noArgs, decoded(decodeDesktopLook)),
  'storage.load': method(noArgs, decoded(decodeStorageSnapshot)),
  /** Resolves once the changes are on disk. */
  'storage.write': method((changes: StorageChange[]) => ({ changes }), ignoredReply),
  /**
   * Resolves once the tab's text is on disk; the host writes one tab's file at a time. With `gen` and `offset`
   * the text is the checkpoint of session (id, gen) up to byte `offset` of its stream.
   */
  'scrollback.save': method(
    (id: string, text: string, gen?: number, offset?: number) =>
      gen === undefined || offset === undefined ? { id, text } : { id, text, gen, offset },
    ignoredReply,
  ),
  /** Null when nothing can be restored: no file, or one cut short or unreadable. */
  'scrollback.load': method(
    (id: string) => ({ id }),
    (reply) => (reply === null || reply === undefined ? null : (decodeSavedScrollback(reply) ?? MALFORMED)),
  ),
  'scrollback.remove': method((id: string) => ({ id }), ignoredReply),
  /** Removes the saved text of every tab not listed. */
  'scrollback.keepOnly': method((keep: string[]) => ({ keep }), ignoredReply),
  /** Null when no newer release is published; the host keeps the offer (the page never hands it a URL). */
  'update.check': method(noArgs, (reply) => (reply === null || reply === undefined ? null : (decodeUpdateOffer(reply) ?? MALFORMED))),
  /** Resolves once the package tool has finished; the page then asks for a restart. */
  'update.downloadAndInstall': method(noArgs, nullReply),
};

type Operations = typeof HOST_OPERATIONS;
export type OperationName = keyof Operations;
export type CommandName = { [O in OperationName]: Operations[O]['via'] extends 'invoke' ? O : never }[OperationName];
export type MethodName = { [O in OperationName]: Operations[O]['via'] extends 'method' ? O : never }[OperationName];

type OptionalKeys<A> = { [K in keyof A]: A[K] extends `${string}?` ? K : never }[keyof A];
export type CommandArgs<C extends CommandName> =
  Operations[C] extends CommandRow<infer A, unknown>
    ? { -readonly [K in Exclude<keyof A, OptionalKeys<A>>]: ArgValues[A[K]] } & {
        -readonly [K in OptionalKeys<A>]?: ArgValues[A[K]];
      }
    : never;
export type CommandReply<C extends CommandName> = Operations[C] extends CommandRow<infer _A, infer R> ? R : never;
export type MethodParams<M extends MethodName> = Operations[M] extends MethodRow<infer P, unknown> ? P : never;
export type MethodReply<M extends MethodName> = Operations[M] extends MethodRow<infer _P, infer R> ? R : never;

/** The namespaces of the bridge global's methods: `window`, `dialog`, ... */
export type Namespace = MethodName extends infer M ? (M extends `${infer N}.${string}` ? N : never) : never;
/** The methods of one namespace, named as on the global. */
export type NamespaceMethods<N extends Namespace> = {
  [M in MethodName as M extends `${N}.${infer F}` ? F : never]: (...params: MethodParams<M>) => Promise<MethodReply<M>>;
};
type BridgeMethods<N extends Namespace> = {
  [M in MethodName as M extends `${N}.${infer F}` ? F : never]: (...params: MethodParams<M>) => Promise<unknown>;
};

export const isCommand = (name: string): name is CommandName =>
  Object.hasOwn(HOST_OPERATIONS, name) && HOST_OPERATIONS[name as OperationName].via === 'invoke';
export const METHOD_NAMES: readonly MethodName[] = (Object.keys(HOST_OPERATIONS) as OperationName[]).filter(
  (name): name is MethodName => HOST_OPERATIONS[name].via === 'method',
);

/** A command's row, its argument types as data. */
export function commandRow(cmd: CommandName): CommandRow<Readonly<Record<string, ArgType>>, unknown> {
  return HOST_OPERATIONS[cmd];
}
/** A method's row, for code that handles every method alike. */
export function methodRow(op: MethodName): MethodRow<unknown[], unknown> {
  return HOST_OPERATIONS[op] as unknown as MethodRow<unknown[], unknown>;
}
/** `window.close` → [`window`, `close`]. */
export function splitMethod(op: MethodName): [Namespace, string] {
  const dot = op.indexOf('.');
  return [op.slice(0, dot) as Namespace, op.slice(dot + 1)];
}

export type PtySpawnArgs = CommandArgs<'pty_spawn'>;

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
  window: BridgeMethods<'window'>;
  dialog: BridgeMethods<'dialog'>;
  opener: BridgeMethods<'opener'>;
  link: BridgeMethods<'link'>;
  app: BridgeMethods<'app'>;
  /** The interface storage kept by the host in a file; a host without it leaves the web view's storage in use. */
  storage?: BridgeMethods<'storage'>;
  /**
   * The next output of a session, or its end, once there is one (decodePulled gives its shape). A host
   * without it sends output as events.
   */
  pullOutput?(id: SessionId, signal?: object): Promise<unknown>;
  /** Each terminal's text, kept by the host across restarts; a host without it restores nothing. */
  scrollback?: BridgeMethods<'scrollback'>;
  update: BridgeMethods<'update'>;
}

// Link hosts -----------------------------------------------------------------------------------------

/** How a link's host may be shown. */
export interface HostDisplay {
  /** Unicode labels where each is safe to show, else the ASCII form as it was asked for. */
  host: string;
  /** Its Unicode form could pass for another host: it is shown in ASCII, with the warning. */
  warn: boolean;
}

/** The reply of `link.displayHost`, or null when it does not have the documented shape. */
export function decodeHostDisplay(value: unknown): HostDisplay | null {
  if (!isRecord(value) || typeof value.host !== 'string' || typeof value.warn !== 'boolean') return null;
  return { host: value.host, warn: value.warn };
}

// Updates --------------------------------------------------------------------------------------------

/** A newer release the host's update service offers. */
export interface UpdateOffer {
  version: string;
  currentVersion: string;
  /** The release notes. */
  body: string | null;
  date: string | null;
  /** Why this copy cannot install it (one run from its build tree): the dialog says so instead of offering. */
  cannotInstall: string | null;
}

/** The offer of `update.check`, or null when it does not have the documented shape. */
export function decodeUpdateOffer(value: unknown): UpdateOffer | null {
  if (!isRecord(value)) return null;
  const { version, currentVersion, body, date, cannotInstall } = value;
  if (typeof version !== 'string' || typeof currentVersion !== 'string') return null;
  const textOrNull = (v: unknown): string | null | undefined => (v === null || v === undefined ? null : typeof v === 'string' ? v : undefined);
  const notes = textOrNull(body);
  const published = textOrNull(date);
  const blocked = textOrNull(cannotInstall);
  if (notes === undefined || published === undefined || blocked === undefined) return null;
  return { version, currentVersion, body: notes, date: published, cannotInstall: blocked };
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

// Saved terminal text ----------------------------------------------------------------------------------

export interface SavedScrollback {
  /** Milliseconds since the epoch: the time of the newest byte kept, checkpoint or journal. */
  savedAt: number;
  /** What the terminal's serializer wrote: terminal data, untrusted once it has been on disk. */
  text: string;
  /** The session's output kept after that checkpoint (raw terminal data, untrusted as the text). */
  journal: string;
  /** Output between the checkpoint and the journal is missing. */
  lost: boolean;
}

/** The reply of `scrollback.load` when something was saved, or null when it does not have that shape. */
export function decodeSavedScrollback(value: unknown): SavedScrollback | null {
  if (!isRecord(value) || typeof value.text !== 'string') return null;
  const { savedAt, journal, lost } = value;
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt)) return null;
  if (typeof journal !== 'string' || typeof lost !== 'boolean') return null;
  return { savedAt, text: value.text, journal, lost };
}

// Sessions a replaced page left ------------------------------------------------------------------------

/** A session the host holds for no page. */
export interface HeldSession {
  id: SessionId;
  /** Its shell has ended; its end follows its output for the page that takes it back. */
  ended: boolean;
}

/** The reply of `pty_list`, or null when it does not have the documented shape. */
export function decodeHeldSessions(value: unknown): HeldSession[] | null {
  if (!Array.isArray(value)) return null;
  const held: HeldSession[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.id !== 'string' || typeof item.ended !== 'boolean') return null;
    held.push({ id: item.id, ended: item.ended });
  }
  return held;
}

/** What `pty_attach` replays: stream bytes `offset..end`, then live output. */
export interface Attached {
  /** Where the stream starts: the asked offset, or the oldest byte kept when `lost`. */
  offset: number;
  /** Where live output begins. */
  end: number;
  /** The journal no longer reached back to the asked offset. */
  lost: boolean;
}

/** The reply of `pty_attach`, or null when it does not have the documented shape. */
export function decodeAttached(value: unknown): Attached | null {
  if (!isRecord(value) || !isGeneration(value.offset) || !isGeneration(value.end) || typeof value.lost !== 'boolean') return null;
  if (value.end < value.offset) return null;
  return { offset: value.offset, end: value.end, lost: value.lost };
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
  /** Text, or UTF-8 bytes as the host pulls them. */
  data: string | Uint8Array;
  /** Its length in UTF-16 code units: what the terminal acknowledges once it has parsed it. */
  units: number;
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
  return { gen: payload.gen, data: payload.data, units: payload.data.length };
}

/** What one pull of a session's output brings: output, the session's end, or nothing (a newer pull took over). */
export type Pulled = { kind: 'output'; payload: PtyOutputPayload } | { kind: 'end'; gen: number } | { kind: 'none' };

/** The bridge's answer to pullOutput: null, {gen, end: true}, or {gen, end: false, units, data: Uint8Array}. */
export function decodePulled(value: unknown): Pulled | null {
  if (value === null) return { kind: 'none' };
  if (!isRecord(value) || !isGeneration(value.gen)) return null;
  if (value.end === true) return { kind: 'end', gen: value.gen };
  const { data, units } = value;
  if (value.end !== false || !(data instanceof Uint8Array) || data.length === 0 || !isGeneration(units)) return null;
  return { kind: 'output', payload: { gen: value.gen, data, units } };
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
  cwd(id: SessionId): Promise<string | null>;
  /** The sessions the host holds for no page: those the page before this one left. */
  list(): Promise<HeldSession[]>;
  /** Binds a held session to this page's generation; its stream for `gen` starts at `offset` (or later, `lost`). */
  attach(id: SessionId, gen: number, offset: number): Promise<Attached>;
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

export interface MonospaceFonts {
  families: string[];
  desktop: string | null;
}

/** The reply of `app.monospaceFonts`; a name that is not text is left out, a reply of another shape is null. */
export function decodeMonospaceFonts(value: unknown): MonospaceFonts | null {
  if (!isRecord(value) || !Array.isArray(value.families)) return null;
  const families = value.families.filter((family): family is string => typeof family === 'string' && family !== '');
  const { desktop } = value;
  return { families, desktop: typeof desktop === 'string' && desktop !== '' ? desktop : null };
}

export interface DesktopLook {
  colorScheme: 'dark' | 'light' | null;
  cursorBlink: boolean;
  /** How long the cursor blinks without input. */
  cursorBlinkTimeoutMs: number;
}

export const DESKTOP_LOOK_EVENT = 'desktop-look-changed';

/** The reply of `app.desktopLook` and the payload of its event; a reply of another shape is null. */
export function decodeDesktopLook(value: unknown): DesktopLook | null {
  if (!isRecord(value)) return null;
  const { colorScheme, cursorBlink, cursorBlinkTimeoutMs } = value;
  if (colorScheme !== null && colorScheme !== 'dark' && colorScheme !== 'light') return null;
  if (typeof cursorBlink !== 'boolean') return null;
  if (typeof cursorBlinkTimeoutMs !== 'number' || !Number.isSafeInteger(cursorBlinkTimeoutMs) || cursorBlinkTimeoutMs <= 0) return null;
  return { colorScheme, cursorBlink, cursorBlinkTimeoutMs };
}

/**
 * The host's answer to a write for a session it no longer has. A shell that exits is torn down once its last
 * output is read, while the page may still be a flood's worth behind: its end comes after that output.
 */
export const NO_SUCH_PTY = 'no such pty';

/** Host errors are plain strings; anything else that a rejection carries is turned into one. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (isRecord(reason) && typeof reason.message === 'string') return reason.message;
  return String(reason);
}
