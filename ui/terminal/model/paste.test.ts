import { describe, expect, it } from 'vitest';
import { pastedInput } from './paste';

const OPEN = '\x1b[200~';
const CLOSE = '\x1b[201~';

describe('what a paste sends', () => {
  it.each<[string, string, string]>([
    // name, clipboard, what the shell gets inside the markers
    ['plain text', 'ls -la', 'ls -la'],
    ['line breaks, as Enter sends them', 'one\ntwo\r\nthree\rfour', 'one\rtwo\rthree\rfour'],
    ['tabs', 'a\tb', 'a\tb'],
    ['an early end marker, which would run the rest as typed', 'echo a\x1b[201~\rtouch /tmp/x\r', 'echo a[201~\rtouch /tmp/x\r'],
    ['every other C0 control', 'a\x00b\x03c\x04d\x07e\x08f\x0bg\x0ch\x1bi\x1fj', 'abcdefghij'],
    ['C1 controls, CSI and NEL among them', 'a\u009b31mb\u0085c\u0080d\u009fe', 'a31mbcde'],
    ['text beyond ASCII', 'é 漢字 🙂 \u00a0 \u2028', 'é 漢字 🙂 \u00a0 \u2028'],
    ['DEL, which is no C0 or C1 control', 'a\x7fb', 'a\x7fb'],
    ['nothing', '', ''],
  ])('bracketed: %s', (_name, text, inside) => {
    expect(pastedInput(text, true)).toBe(OPEN + inside + CLOSE);
  });

  it.each<[string, string, string]>([
    ['line breaks', 'one\ntwo\r\nthree', 'one\rtwo\rthree'],
    // Without brackets a paste is typing: a line break runs the line, in every terminal.
    ['controls, as typed', 'a\x1b[Ab\x03', 'a\x1b[Ab\x03'],
  ])('without brackets: %s', (_name, text, sent) => {
    expect(pastedInput(text, false)).toBe(sent);
  });
});
