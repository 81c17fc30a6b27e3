import { describe, expect, it } from 'vitest';
import { LinkConfirmation } from './linkConfirmation';
import { hostMayDeceive, linkToConfirm, visibleParts, type ShownLink } from './linkDisplay';

const boxText = (shown: ShownLink | null) => shown?.parts.map((part) => part.text).join('');

describe('what a link confirmation shows and opens', () => {
  it.each([
    // [what the terminal gave, what opens, what the box shows, the ASCII host shown beside it]
    ['https://example.com/a', 'https://example.com/a', 'https://example.com/a', null],
    ['HTTPS://Example.COM:443/a b?q=1#f', 'https://example.com/a%20b?q=1#f', 'https://example.com/a%20b?q=1#f', null],
    // An RTL override would show "exe.png" for "gnp.exe".
    ['https://example.com/\u202egnp.exe', 'https://example.com/%E2%80%AEgnp.exe', 'https://example.com/%E2%80%AEgnp.exe', null],
    // A Cyrillic "а" in front of Latin letters.
    ['https://\u0430pple.com/login', 'https://xn--pple-43d.com/login', 'https://\u0430pple.com/login', 'xn--pple-43d.com'],
    // The same host written in punycode is shown in Unicode, and in ASCII beside it.
    ['https://xn--pple-43d.com/', 'https://xn--pple-43d.com/', 'https://\u0430pple.com/', 'xn--pple-43d.com'],
    // A whole-script look-alike: every letter Cyrillic.
    ['https://\u0430\u0440\u0440\u04cf\u0435.com/', 'https://xn--80ak6aa92e.com/', 'https://\u0430\u0440\u0440\u04cf\u0435.com/', 'xn--80ak6aa92e.com'],
    // Ordinary non-Latin hosts: Japanese mixed with Latin, a Greek-free Chinese name.
    ['https://日本語.jp/', 'https://xn--wgv71a119e.jp/', 'https://日本語.jp/', null],
    ['https://例子.测试/', 'https://xn--fsqu00a.xn--0zwm56d/', 'https://例子.测试/', null],
    ['https://bücher.de/', 'https://xn--bcher-kva.de/', 'https://bücher.de/', null],
    ['mailto:ana@example.org?subject=Hi', 'mailto:ana@example.org?subject=Hi', 'mailto:ana@example.org?subject=Hi', null],
    ['tel:+4912345', 'tel:+4912345', 'tel:+4912345', null],
  ])('%j opens as %j', (raw, href, shown, asciiHost) => {
    const link = linkToConfirm(raw);
    expect(link?.href).toBe(href);
    expect(boxText(link)).toBe(shown);
    expect(link?.asciiHost).toBe(asciiHost);
  });

  it.each([
    ['javascript:alert(1)'],
    ['JavaScript:alert(1)'],
    ['file:///etc/passwd'],
    ['data:text/html,<script>alert(1)</script>'],
    ['ftp://example.com/'],
    ['kavro://app/index.html'],
    ['vbscript:msgbox'],
    ['https://'],
    ['not a url'],
    [''],
  ])('refuses %j before any dialog', (raw) => {
    expect(linkToConfirm(raw)).toBeNull();
  });

  it('names the real site of a link that puts a user name before "@"', () => {
    const link = linkToConfirm('https://accounts.example.com@evil.test/login');
    expect(link?.href).toBe('https://accounts.example.com@evil.test/login');
    expect(link?.hostAfterCredentials).toBe('evil.test');
    expect(linkToConfirm('https://evil.test/login')?.hostAfterCredentials).toBeNull();
  });

  it.each([
    ['a zero-width joiner', 'ab\u200dc', 'ab\\u200Dc'],
    ['a right-to-left override and its pop', '\u202eexe.\u202c', '\\u202Eexe.\\u202C'],
    ['a byte-order mark and a tag character', '\ufeffa\u{e0041}', '\\uFEFFa\\u{E0041}'],
    ['a bell, a tab and a line feed', 'a\u0007\t\n', 'a\\u0007\\u0009\\u000A'],
    ['a no-break space and a Hangul filler', 'a\u00a0\u3164b', 'a\\u00A0\\u3164b'],
    ['a combining grapheme joiner', 'a\u034fb', 'a\\u034Fb'],
  ])('writes %s as escapes, never as the characters', (_case, text, shown) => {
    const parts = visibleParts(text);
    expect(parts.map((part) => part.text).join('')).toBe(shown);
    expect(parts.filter((part) => part.escaped).every((part) => part.text.startsWith('\\u'))).toBe(true);
  });

  it('keeps plain spaces and plain text as they are', () => {
    expect(visibleParts('a b')).toEqual([{ text: 'a b', escaped: false }]);
  });

  it.each([
    ['example.com', false],
    ['bücher.de', false],
    ['ex\u0430mple.com', true],
    ['\u0440\u0430\u0443\u0440\u0430\u04cf.com', true],
    ['e\u0301xample.com', true],
    ['παράδειγμα.δοκιμή', true],
    ['日本語.jp', false],
    ['한국어.kr', false],
    ['a日本.com', false],
    ['ab\u0570c.com', true],
  ])('takes %j for a host that may deceive: %s', (host, deceives) => {
    expect(hostMayDeceive(host)).toBe(deceives);
  });
});

describe('the link confirmation', () => {
  function confirmation() {
    const opened: string[] = [];
    const refused: unknown[] = [];
    const dialog = new LinkConfirmation(
      (url) => {
        opened.push(url);
        return Promise.reject(new Error('no handler'));
      },
      (_message, detail) => refused.push(detail),
    );
    return { dialog, opened, refused };
  }

  it('shows the second of two links and opens only that one, closing at once', () => {
    const { dialog, opened } = confirmation();
    dialog.ask('https://first.example/');
    dialog.ask('https://second.example/');
    expect(dialog.getState()?.href).toBe('https://second.example/');
    dialog.confirm();
    expect(dialog.getState()).toBeNull();
    expect(opened).toEqual(['https://second.example/']);
  });

  it('ignores a detail that is not text and a refused link, leaving the dialog as it was', () => {
    const { dialog, opened, refused } = confirmation();
    dialog.ask('https://shown.example/');
    for (const detail of [42, null, { url: 'https://x.example/' }, ['https://y.example/']]) dialog.ask(detail);
    dialog.ask('javascript:alert(1)');
    expect(dialog.getState()?.href).toBe('https://shown.example/');
    expect(refused).toEqual(['javascript:alert(1)']);
    dialog.cancel();
    dialog.confirm();
    expect(opened).toEqual([]);
  });
});
