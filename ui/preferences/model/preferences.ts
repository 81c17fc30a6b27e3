// The user's preferences: one record under one storage key, read field by field. A field this release does
// not know is kept as it was (a later release wrote it); a field whose value is unusable falls back to its
// default alone, so one bad value never costs the others. A value that is not a record at all is backed up
// and announced, like a corrupted layout.
import { isValidBindings, sanitizeBindings, type KeyBindings } from '../../workspace/model/keyBindings';

export type CursorShape = 'block' | 'bar' | 'underline';
export type BellStyle = 'visual' | 'sound' | 'none';

export const MIN_SCROLLBACK_LINES = 1000;
export const MAX_SCROLLBACK_LINES = 100_000;
export const MIN_LINE_HEIGHT = 1;
export const MAX_LINE_HEIGHT = 2;
/** Longer than any family name fontconfig reports; a longer value is not a family. */
export const MAX_FONT_FAMILY_LENGTH = 200;
export const MAX_WORD_CHARACTERS_LENGTH = 100;

export interface Preferences {
  /** The family chosen; null follows the desktop's monospace font. */
  readonly fontFamily: string | null;
  readonly lineHeight: number;
  readonly cursorShape: CursorShape;
  /** null follows the desktop's setting. */
  readonly cursorBlink: boolean | null;
  readonly scrollbackLines: number;
  readonly bell: BellStyle;
  readonly copyOnSelect: boolean;
  readonly pasteOnMiddleClick: boolean;
  readonly askBeforeClosing: boolean;
  /** Characters that double-click selection takes as part of a word, besides letters and digits. */
  readonly wordCharacters: string;
  /** The key of the shell new terminals start; null for the catalogue's default. */
  readonly defaultShell: string | null;
  /** Read by shell integration once it lands; stored from now on so the switch has a home. */
  readonly shellIntegration: boolean;
  /** Overrides of the default shortcuts, action by action; null switches one off. */
  readonly keyBindings: KeyBindings;
}

export const DEFAULT_PREFERENCES: Preferences = {
  fontFamily: null,
  lineHeight: 1,
  cursorShape: 'block',
  cursorBlink: null,
  scrollbackLines: 5000,
  bell: 'visual',
  copyOnSelect: false,
  pasteOnMiddleClick: true,
  askBeforeClosing: true,
  wordCharacters: '-#%&+,./:=?@_~',
  defaultShell: null,
  shellIntegration: true,
  keyBindings: {},
};

type Check<K extends keyof Preferences> = (value: unknown) => value is Preferences[K];

const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
const oneOf =
  <T extends string>(...allowed: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === 'string' && (allowed as readonly string[]).includes(value);
const inRange = (min: number, max: number, integer: boolean) => (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max && (!integer || Number.isInteger(value));
// eslint-disable-next-line no-control-regex -- control characters are what is refused
const CONTROL = /[\u0000-\u001f\u007f]/u;
const plainText = (max: number) => (value: unknown): value is string =>
  typeof value === 'string' && value.length <= max && !CONTROL.test(value);
const nonEmptyOrNull = (max: number) => (value: unknown): value is string | null =>
  value === null || (plainText(max)(value) && value.trim() !== '');

/** What each field accepts; anything else stands for its default. */
const CHECKS: { readonly [K in keyof Preferences]: Check<K> } = {
  fontFamily: nonEmptyOrNull(MAX_FONT_FAMILY_LENGTH),
  lineHeight: inRange(MIN_LINE_HEIGHT, MAX_LINE_HEIGHT, false),
  cursorShape: oneOf('block', 'bar', 'underline'),
  cursorBlink: (value): value is boolean | null => value === null || isBoolean(value),
  scrollbackLines: inRange(MIN_SCROLLBACK_LINES, MAX_SCROLLBACK_LINES, true),
  bell: oneOf('visual', 'sound', 'none'),
  copyOnSelect: isBoolean,
  pasteOnMiddleClick: isBoolean,
  askBeforeClosing: isBoolean,
  // Letters, digits and spaces are never word characters to add: a space in the list would join words.
  wordCharacters: (value): value is string => plainText(MAX_WORD_CHARACTERS_LENGTH)(value) && !/[\s\p{L}\p{N}]/u.test(value),
  defaultShell: nonEmptyOrNull(MAX_FONT_FAMILY_LENGTH),
  shellIntegration: isBoolean,
  keyBindings: isValidBindings,
};

const FIELDS = Object.keys(CHECKS) as (keyof Preferences)[];

export function isValidPreference<K extends keyof Preferences>(field: K, value: unknown): value is Preferences[K] {
  return (CHECKS[field] as (value: unknown) => boolean)(value);
}

export interface LoadedPreferences {
  readonly preferences: Preferences;
  /** Fields of a later release, kept to be stored back unchanged. */
  readonly unknown: Readonly<Record<string, unknown>>;
  /** The stored text could not be read as a record: it must be backed up before anything overwrites it. */
  readonly corrupted: boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The preferences a stored text stands for; null (nothing stored) gives the defaults. */
export function parsePreferences(text: string | null): LoadedPreferences {
  if (text === null) return { preferences: DEFAULT_PREFERENCES, unknown: {}, corrupted: false };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = undefined;
  }
  if (!isRecord(value)) return { preferences: DEFAULT_PREFERENCES, unknown: {}, corrupted: true };
  const preferences: Record<string, unknown> = { ...DEFAULT_PREFERENCES };
  const unknown: Record<string, unknown> = {};
  for (const [field, fieldValue] of Object.entries(value)) {
    if (!(FIELDS as string[]).includes(field)) unknown[field] = fieldValue;
    // Bindings are read one action at a time, so one bad override costs only itself.
    else if (field === 'keyBindings') preferences[field] = sanitizeBindings(fieldValue);
    else if (isValidPreference(field as keyof Preferences, fieldValue)) preferences[field] = fieldValue;
  }
  return { preferences: preferences as unknown as Preferences, unknown, corrupted: false };
}

/** The text to store: the unknown fields as they came, then every known one. */
export function serializePreferences(preferences: Preferences, unknown: Readonly<Record<string, unknown>>): string {
  return JSON.stringify({ ...unknown, ...preferences });
}

/**
 * The cost of scrollback, for the text beside its control: xterm.js keeps a line as 3 × 32-bit numbers per
 * cell, so a full buffer at this width holds this many bytes.
 */
export function scrollbackBytes(lines: number, cols: number): number {
  return lines * cols * 12;
}

export function formatMegabytes(bytes: number): string {
  const mb = bytes / (1024 * 1024);
  return `${mb < 10 ? mb.toFixed(1) : Math.round(mb).toString()} MB`;
}

/** Printable ASCII that is neither a letter nor a digit: the characters that may end a word. */
const PUNCTUATION = Array.from({ length: 0x7f - 0x21 }, (_, i) => String.fromCharCode(0x21 + i))
  .filter((c) => !/[A-Za-z0-9]/.test(c))
  .join('');

/** The separators the terminal's double-click selection takes: a space and the punctuation not listed as word characters. */
export function wordSeparators(wordCharacters: string): string {
  return ' ' + Array.from(PUNCTUATION, (c) => (wordCharacters.includes(c) ? '' : c)).join('');
}

/** A CSS font-family list naming one family first, quoted so that no name can add or change a declaration. */
export function fontFamilyList(family: string | null, fallback: string): string {
  if (family === null) return fallback;
  const quoted = `"${family.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
  return `${quoted}, ${fallback}`;
}
