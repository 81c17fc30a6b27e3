import { describe, expect, it } from 'vitest';
import { findLinks } from './links';

const texts = (line: string) => findLinks(line).map((link) => link.text);

describe('links in terminal text', () => {
  it.each<[string, string, string[]]>([
    ['a plain link', 'see https://example.com/a/b?c=d#e now', ['https://example.com/a/b?c=d#e']],
    ['two links', 'http://a.example https://b.example/x', ['http://a.example', 'https://b.example/x']],
    ['a link at the end of a sentence', 'Docs at https://example.com/docs.', ['https://example.com/docs']],
    ['trailing punctuation', 'https://example.com/x?!,.:', ['https://example.com/x']],
    ['a tilde inside but not last', 'https://example.com/~user/ and https://example.com/a~', ['https://example.com/~user/', 'https://example.com/a']],
    ['double quotes', 'href="https://example.com/q"', ['https://example.com/q']],
    ['single quotes', "'https://example.com/q'", ['https://example.com/q']],
    ['backquotes', '`https://example.com/q`', ['https://example.com/q']],
    ['round brackets', '(https://example.com/q)', ['https://example.com/q']],
    ['a bracket inside the path ends it', 'https://example.com/wiki/Foo_(bar)', ['https://example.com/wiki/Foo_']],
    ['angle brackets', '<https://example.com/q>', ['https://example.com/q']],
    ['square brackets around', '[https://example.com/q]', ['https://example.com/q']],
    ['an IPv6 host', 'http://[::1]:8080/x', ['http://[::1]:8080/x']],
    ['upper-case HTTP', 'HTTP://EXAMPLE.COM/Path', ['HTTP://EXAMPLE.COM/Path']],
    ['upper-case HTTPS', 'HTTPS://example.com', ['HTTPS://example.com']],
    ['mixed-case Http', 'Http://example.com', []],
    ['mixed-case hTTPs', 'hTTPs://example.com', []],
    ['another scheme', 'ftp://example.com file:///etc/passwd', []],
    ['no slashes', 'http:example.com', []],
    ['a port out of range', 'http://example.com:99999/', []],
    ['an unclosed IPv6 host', 'http://[::1', []],
    ['a host with a space after the scheme', 'http:// example.com', []],
    ['user and password as written', 'https://me:secret@example.com/x', ['https://me:secret@example.com/x']],
    ['a user as written', 'https://me@Example.COM/x', ['https://me@Example.COM/x']],
    ['a password without a user', 'https://:secret@example.com/', ['https://:secret@example.com/']],
    ['a user the parser encodes', 'https://m\u00e9@example.com/', []],
    ['a host the parser encodes', 'https://b\u00fccher.example/', []],
    ['a host the parser reads as a number', 'http://0x7f.1/', []],
    ['a backslash that the parser reads as a slash', 'http://evil.example\\@good.example/', ['http://evil.example']],
  ])('%s', (_name, line, expected) => {
    expect(texts(line)).toEqual(expected);
  });

  it('gives where each link starts, in UTF-16 code units', () => {
    expect(findLinks('\u{1f600} x https://a.example')).toEqual([{ index: 5, text: 'https://a.example' }]);
  });
});
