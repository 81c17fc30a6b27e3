// What a shell's output says about its commands, read from the raw stream as it arrives, whether or not
// the terminal is shown: the bell, the prompt and command marks (OSC 133), and notifications that programs
// raise (OSC 9, OSC 777 notify). Output is untrusted: payloads are capped, a notification is plain text.

/** Longer OSC payloads are cut here; a mark's payload is a few bytes. */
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

type State = 'ground' | 'escape' | 'osc' | 'oscEscape' | 'string' | 'stringEscape';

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

/** Reads the stream chunk by chunk; a sequence split across chunks is read as one. */
export class CommandStream {
  private state: State = 'ground';
  private payload = '';
  private overflowed = false;

  constructor(private readonly emit: (event: StreamEvent) => void) {}

  feed(data: string): void {
    for (let i = 0; i < data.length; i++) {
      const code = data.charCodeAt(i);
      switch (this.state) {
        case 'ground':
          if (code === ESC) this.state = 'escape';
          else if (code === BEL) this.emit({ kind: 'bell' });
          break;
        case 'escape':
          if (code === 0x5d) {
            this.state = 'osc';
            this.payload = '';
            this.overflowed = false;
          } else if (code === 0x50 || code === 0x5f || code === 0x5e || code === 0x58) {
            // DCS, APC, PM, SOS: strings whose BEL is no bell, ended by ST only.
            this.state = 'string';
          } else {
            this.state = code === ESC ? 'escape' : 'ground';
          }
          break;
        case 'osc':
          if (code === BEL) this.endOsc();
          else if (code === ESC) this.state = 'oscEscape';
          else if (code === CAN || code === SUB) this.state = 'ground';
          else this.addToPayload(data[i] ?? '');
          break;
        case 'oscEscape':
          if (code === 0x5c) this.endOsc();
          else this.state = code === 0x5d ? 'osc' : 'ground';
          if (code === 0x5d) {
            this.payload = '';
            this.overflowed = false;
          }
          break;
        case 'string':
          if (code === ESC) this.state = 'stringEscape';
          else if (code === CAN || code === SUB) this.state = 'ground';
          break;
        case 'stringEscape':
          this.state = code === 0x5c ? 'ground' : code === ESC ? 'stringEscape' : 'string';
          break;
      }
    }
  }

  private addToPayload(ch: string): void {
    if (this.payload.length < MAX_OSC_LENGTH) this.payload += ch;
    else this.overflowed = true;
  }

  private endOsc(): void {
    this.state = 'ground';
    const payload = this.payload;
    this.payload = '';
    const event = oscEvent(payload);
    // A cut mark could say something it did not; a cut message is still a message.
    if (event === null || (this.overflowed && event.kind !== 'notify')) return;
    this.emit(event);
  }
}
