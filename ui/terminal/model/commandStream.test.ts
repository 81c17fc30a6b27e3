import { describe, expect, it } from 'vitest';
import { CommandStream, MAX_NOTIFICATION_LENGTH, MAX_OSC_LENGTH, oscEvent, plainText, type StreamEvent } from './commandStream';

function read(...chunks: (string | Uint8Array)[]): StreamEvent[] {
  const events: StreamEvent[] = [];
  const stream = new CommandStream((event) => events.push(event), decodeUtf8);
  for (const chunk of chunks) stream.feed(chunk);
  return events;
}

const utf8 = (text: string) => new TextEncoder().encode(text);
const decodeUtf8 = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

describe('reading a shell stream', () => {
  it.each([
    ['a prompt, a command and its status', ['\x1b]133;A\x07$ \x1b]133;B\x07', 'ls\r\n\x1b]133;C\x07out\r\n\x1b]133;D;2\x07'],
      [{ kind: 'prompt' }, { kind: 'commandStart' }, { kind: 'commandEnd', exitCode: 2 }]],
    ['a sequence split across chunks', ['\x1b', ']13', '3;D;', '130', '\x1b', '\\'], [{ kind: 'commandEnd', exitCode: 130 }]],
    ['an end without a status', ['\x1b]133;D\x07'], [{ kind: 'commandEnd', exitCode: null }]],
    ['a status that is no number', ['\x1b]133;D;1;x\x07\x1b]133;D;-1\x07\x1b]133;D;99999999999\x07'],
      [{ kind: 'commandEnd', exitCode: 1 }, { kind: 'commandEnd', exitCode: null }, { kind: 'commandEnd', exitCode: null }]],
    ['bells outside sequences only', ['a\x07b\x1b]0;title\x07c\x1bP1$r\x07\x1b\\\x07'], [{ kind: 'bell' }, { kind: 'bell' }]],
    ['an OSC cancelled by CAN', ['\x1b]133;D;1\x18\x07'], [{ kind: 'bell' }]],
    ['other OSCs', ['\x1b]7;file:///etc\x07\x1b]8;;http://x\x07\x1b]133;Z\x07'], []],
    ['a notification beyond ASCII', ['\x1b]9;Café 漢字 🙂\x07'], [{ kind: 'notify', title: '', body: 'Café 漢字 🙂' }]],
  ])('%s', (_name, chunks, expected) => {
    expect(read(...chunks)).toEqual(expected);
    // What the host sends: the same stream as UTF-8 bytes.
    expect(read(...chunks.map(utf8))).toEqual(expected);
  });

  it('reads on after a handler that threw', () => {
    const events: StreamEvent[] = [];
    const stream = new CommandStream((event) => {
      events.push(event);
      if (events.length === 1) throw new Error('handler failed');
    }, decodeUtf8);
    stream.feed('\x1b]133;');
    expect(() => stream.feed('A\x07')).toThrow('handler failed');
    stream.feed('text\x07');
    expect(events).toEqual([{ kind: 'prompt' }, { kind: 'bell' }]);
  });

  it('drops a mark whose payload was cut, and keeps reading after it', () => {
    const huge = '\x1b]133;D;' + '1'.repeat(MAX_OSC_LENGTH * 3) + '\x07';
    expect(read(huge, '\x1b]133;D;0\x07')).toEqual([{ kind: 'commandEnd', exitCode: 0 }]);
  });
});

describe('notifications from programs', () => {
  it.each([
    ['9;Build finished', { kind: 'notify', title: '', body: 'Build finished' }],
    ['777;notify;Agent;Needs input', { kind: 'notify', title: 'Agent', body: 'Needs input' }],
    ['777;notify;T;a;b', { kind: 'notify', title: 'T', body: 'a;b' }],
    // Markup and controls are text to show, never to interpret.
    ['9;<b>bold</b>\x01\tnext', { kind: 'notify', title: '', body: '<b>bold</b> next' }],
    ['9;4;3;50', null],
    ['9;', null],
    ['777;other;x', null],
    ['777;notify;;', null],
  ])('%j', (payload, expected) => {
    expect(oscEvent(payload)).toEqual(expected);
  });

  it('caps a huge message from the stream', () => {
    const events = read('\x1b]9;' + 'x'.repeat(MAX_OSC_LENGTH * 50) + '\x1b\\');
    expect(events).toHaveLength(1);
    const event = events[0];
    expect(event?.kind).toBe('notify');
    if (event?.kind === 'notify') {
      expect(Array.from(event.body)).toHaveLength(MAX_NOTIFICATION_LENGTH);
      expect(event.body.endsWith('…')).toBe(true);
    }
  });

  it('reads a character split between two pieces of bytes as one', () => {
    const bytes = utf8('\x1b]777;notify;Café;漢字 🙂\x07');
    const events: StreamEvent[][] = [];
    for (let cut = 1; cut < bytes.length; cut++) events.push(read(bytes.subarray(0, cut), bytes.subarray(cut)));
    for (const got of events) expect(got).toEqual([{ kind: 'notify', title: 'Café', body: '漢字 🙂' }]);
  });

  it('shows bytes that are no UTF-8 as replacement characters', () => {
    const bytes = Uint8Array.of(...utf8('\x1b]9;a'), 0xff, 0xc3, ...utf8('b\x07'));
    expect(read(bytes)).toEqual([{ kind: 'notify', title: '', body: 'a\ufffd\ufffdb' }]);
  });

  it('cuts by characters, never inside one', () => {
    expect(plainText('😀'.repeat(10), 4)).toBe('😀😀😀…');
  });
});
