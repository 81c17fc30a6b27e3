// What a shell's output says about its commands, read from the raw stream as it arrives, whether or not
// the terminal is shown: the bell, the prompt and command marks (OSC 133), and notifications that programs
// raise (OSC 9, OSC 777 notify). Output is untrusted: payloads are capped, a notification is plain text.

/** Longer OSC payloads are cut here (bytes); a mark's payload is a few. */
export const MAX_OSC_LENGTH = 4096;
/** A notification's text is cut to this many characters. */
export const MAX_NOTIFICATION_LENGTH = 200;

export type StreamEvent =
  | { kind: 'bell' }
  | { kind: 'prompt' }
  | { kind: 'commandStart' }
  /** exitCode is null when the shell gave none. */
  | { kind: 'commandEnd'; exitCode: number | null }
  | { kind: 'notify'; title: string; body: string };

const BEL = 0x07;
const ESC = 0x1b;
const CAN = 0x18;
const SUB = 0x1a;

// Numbers, not names: the loop below runs once for every byte a flood prints.
const GROUND = 0;
const ESCAPE = 1;
const OSC = 2;
const OSC_ESCAPE = 3;
const STRING = 4;
const STRING_ESCAPE = 5;
type State = typeof GROUND | typeof ESCAPE | typeof OSC | typeof OSC_ESCAPE | typeof STRING | typeof STRING_ESCAPE;

// Text arrives only from tests and stand-in hosts: read as the host's bytes would be. A lone surrogate gets
// bytes that decode to U+FFFD.
function utf8Bytes(text: string): Uint8Array {
  const out: number[] = [];
  for (const ch of text) {
    const c = ch.codePointAt(0) ?? 0;
    if (c < 0x80) out.push(c);
    else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 0x3f));
    else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
    else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 0x3f), 0x80 | ((c >> 6) & 0x3f), 0x80 | (c & 0x3f));
  }
  return Uint8Array.from(out);
}

/** Text a user can read: controls become spaces, runs of space one, cut to the limit. */
export function plainText(text: string, limit = MAX_NOTIFICATION_LENGTH): string {
  let out = '';
  for (const ch of text) {
    const code = ch.codePointAt(0) ?? 0;
    const control = code < 0x20 || (code >= 0x7f && code < 0xa0) || code === 0x2028 || code === 0x2029;
    out += control ? ' ' : ch;
  }
  const squeezed = out.replace(/\s+/gu, ' ').trim();
  const chars = Array.from(squeezed);
  return chars.length <= limit ? squeezed : `${chars.slice(0, limit - 1).join('')}…`;
}

/** The event an OSC payload stands for, or null. */
export function oscEvent(payload: string): StreamEvent | null {
  const semicolon = payload.indexOf(';');
  const ident = semicolon < 0 ? payload : payload.slice(0, semicolon);
  const rest = semicolon < 0 ? '' : payload.slice(semicolon + 1);
  if (ident === '133') {
    const [mark, param] = rest.split(';');
    if (mark === 'A') return { kind: 'prompt' };
    if (mark === 'C') return { kind: 'commandStart' };
    if (mark === 'D') {
      const exitCode = param !== undefined && /^\d{1,10}$/.test(param) ? Number(param) : null;
      return { kind: 'commandEnd', exitCode: exitCode !== null && exitCode <= 0xffffffff ? exitCode : null };
    }
    return null;
  }
  if (ident === '9') {
    // ConEmu's OSC 9;<number>;... are progress and other commands, not messages.
    if (/^\d+(;|$)/.test(rest)) return null;
    const body = plainText(rest);
    return body === '' ? null : { kind: 'notify', title: '', body };
  }
  if (ident === '777') {
    const parts = rest.split(';');
    if (parts[0] !== 'notify') return null;
    const title = plainText(parts[1] ?? '');
    const body = plainText(parts.slice(2).join(';'));
    return title === '' && body === '' ? null : { kind: 'notify', title, body };
  }
  return null;
}

/**
 * Reads the stream chunk by chunk, as UTF-8 bytes (what the host sends) or text; a sequence split across
 * chunks is read as one, a character split across chunks too. Every byte that matters here is ASCII, so the
 * bytes are read as they are and only a finished payload is decoded.
 */
export class CommandStream {
  private state: State = GROUND;
  private readonly payload = new Uint8Array(MAX_OSC_LENGTH);
  private payloadLength = 0;
  private overflowed = false;

  /** `decodeUtf8` turns bytes that are no UTF-8 into U+FFFD: a payload is shown or compared, never run. */
  constructor(
    private readonly emit: (event: StreamEvent) => void,
    private readonly decodeUtf8: (bytes: Uint8Array) => string,
  ) {}

  feed(data: string | Uint8Array): void {
    const bytes = typeof data === 'string' ? utf8Bytes(data) : data;
    const length = bytes.length;
    // In a local, and the ground tested first: nearly every byte of a flood is text or a CSI sequence.
    let state = this.state;
    for (let i = 0; i < length; i++) {
      let code = bytes[i] as number;
      if (state === GROUND) {
        // Text and CSI sequences: nothing to read until an ESC or a BEL.
        while (code > ESC || (code !== ESC && code !== BEL)) {
          if (++i === length) break;
          code = bytes[i] as number;
        }
        if (i === length) break;
        if (code === ESC) state = ESCAPE;
        else this.emitAt(state, { kind: 'bell' });
        continue;
      }
      switch (state) {
        case ESCAPE:
          if (code === 0x5d) {
            state = OSC;
            this.payloadLength = 0;
            this.overflowed = false;
          } else if (code === 0x50 || code === 0x5f || code === 0x5e || code === 0x58) {
            // DCS, APC, PM, SOS: strings whose BEL is no bell, ended by ST only.
            state = STRING;
          } else {
            state = code === ESC ? ESCAPE : GROUND;
          }
          break;
        case OSC:
          if (code === BEL) {
            state = GROUND;
            this.endOsc(state);
          } else if (code === ESC) state = OSC_ESCAPE;
          else if (code === CAN || code === SUB) state = GROUND;
          else if (this.payloadLength < MAX_OSC_LENGTH) this.payload[this.payloadLength++] = code;
          else this.overflowed = true;
          break;
        case OSC_ESCAPE:
          if (code === 0x5c) {
            state = GROUND;
            this.endOsc(state);
          } else if (code === 0x5d) {
            state = OSC;
            this.payloadLength = 0;
            this.overflowed = false;
          } else {
            state = GROUND;
          }
          break;
        case STRING:
          if (code === ESC) state = STRING_ESCAPE;
          else if (code === CAN || code === SUB) state = GROUND;
          break;
        case STRING_ESCAPE:
          state = code === 0x5c ? GROUND : code === ESC ? STRING_ESCAPE : STRING;
          break;
      }
    }
    this.state = state;
  }

  // The state is stored first: a handler that throws leaves the stream where its event ended.
  private emitAt(state: State, event: StreamEvent): void {
    this.state = state;
    this.emit(event);
  }

  private endOsc(state: State): void {
    const payload = this.decodeUtf8(this.payload.subarray(0, this.payloadLength));
    this.payloadLength = 0;
    const event = oscEvent(payload);
    // A cut mark could say something it did not; a cut message is still a message.
    if (event === null || (this.overflowed && event.kind !== 'notify')) return;
    this.emitAt(state, event);
  }
}
