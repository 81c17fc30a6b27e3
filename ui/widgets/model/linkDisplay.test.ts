import { describe, expect, it } from 'vitest';
import type { HostDisplay } from '../../host/model/contract';
import { LinkConfirmation } from './linkConfirmation';
import { linkTooltip, parseLink, showLink, visibleParts, type ShownLink } from './linkDisplay';

const boxText = (shown: ShownLink | null | undefined) => shown?.parts.map((part) => part.text).join('');
const shownBeforeAnyAnswer = (raw: string) => {
  const link = parseLink(raw);
  return link === null ? null : showLink(link, null);
};

describe('what a link confirmation shows and opens', () => {
  it.each([
    // [what the terminal gave, what opens and what the box shows until the host has said more]
    ['https://example.com/a', 'https://example.com/a'],
    ['HTTPS://Example.COM:443/a b?q=1#f', 'https://example.com/a%20b?q=1#f'],
    // An RTL override would show "exe.png" for "gnp.exe".
    ['https://example.com/\u202egnp.exe', 'https://example.com/%E2%80%AEgnp.exe'],
    // A host in Unicode is shown in ASCII, as it opens: "а" is Cyrillic.
    ['https://\u0430pple.com/login', 'https://xn--pple-43d.com/login'],
    ['https://bücher.de/', 'https://xn--bcher-kva.de/'],
    // Look-alikes of "/" and "." in the host never show as such.
    ['https://google.com\u2044evil.com/login', 'https://google.xn--comevil-3d7c.com/login'],
    ['https://example\uff0ecom/', 'https://example.com/'],
    ['mailto:ana@example.org?subject=Hi', 'mailto:ana@example.org?subject=Hi'],
    ['tel:+4912345', 'tel:+4912345'],
  ])('%j opens as %j', (raw, href) => {
    const shown = shownBeforeAnyAnswer(raw);
    expect(shown?.href).toBe(href);
    expect(boxText(shown)).toBe(href);
    expect(shown?.asciiHost).toBeNull();
  });

  it.each([
    // [link, the host's answer, the box, the ASCII host of the warning, the site named after a user name]
    ['https://xn--mnchen-3ya.de/a', { host: 'münchen.de', warn: false }, 'https://münchen.de/a', null, null],
    ['https://\u0430pple.com/login', { host: 'xn--pple-43d.com', warn: true }, 'https://xn--pple-43d.com/login', 'xn--pple-43d.com', null],
    // A warned host is shown as the page read it, whatever else the answer holds.
    ['https://\u0430pple.com/', { host: '\u0430pple.com', warn: true }, 'https://xn--pple-43d.com/', 'xn--pple-43d.com', null],
    [
      'https://bank@xn--mnchen-3ya.de:8080/p?q=1#f',
      { host: 'münchen.de', warn: false },
      'https://bank@münchen.de:8080/p?q=1#f',
      null,
      'münchen.de',
    ],
    ['https://bank@\u0430pple.com/', { host: 'xn--pple-43d.com', warn: true }, 'https://bank@xn--pple-43d.com/', 'xn--pple-43d.com', 'xn--pple-43d.com'],
  ] satisfies [string, HostDisplay, string, string | null, string | null][])(
    '%j with the answer %j shows %j',
    (raw, display, box, asciiHost, site) => {
      const link = parseLink(raw);
      expect(link).not.toBeNull();
      if (link === null) return;
      const shown = showLink(link, display);
      expect(boxText(shown)).toBe(box);
      expect(shown.href).toBe(link.href);
      expect(shown.asciiHost).toBe(asciiHost);
      expect(shown.hostAfterCredentials).toBe(site);
    },
  );

  it('writes an invisible character of an answer as an escape', () => {
    const link = parseLink('https://xn--mnchen-3ya.de/');
    expect(link).not.toBeNull();
    if (link === null) return;
    expect(boxText(showLink(link, { host: 'm\u00fc\u200dnchen.de', warn: false }))).toBe('https://m\u00fc\\u200Dnchen.de/');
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
    expect(parseLink(raw)).toBeNull();
  });

  it.each([
    ['https://example.com/offer?a=1', 'https://example.com/offer?a=1'],
    ['https://kavrostudio.com', 'https://kavrostudio.com'],
    ['https://google.com\u2044evil.com/login', 'https://google.xn--comevil-3d7c.com/login'],
    ['https://\u0430pple.com/', 'https://xn--pple-43d.com/'],
    ['https://example.com/\u202egnp.exe', 'https://example.com/%E2%80%AEgnp.exe'],
    ['javascript:alert(1)', null],
  ])('gives %j the tooltip %j', (raw, tooltip) => {
    expect(linkTooltip(raw)).toBe(tooltip);
  });

  it('names the real site of a link that puts a user name before "@"', () => {
    const link = shownBeforeAnyAnswer('https://accounts.example.com@evil.test/login');
    expect(link?.href).toBe('https://accounts.example.com@evil.test/login');
    expect(link?.hostAfterCredentials).toBe('evil.test');
    expect(shownBeforeAnyAnswer('https://evil.test/login')?.hostAfterCredentials).toBeNull();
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
});

describe('the link confirmation', () => {
  /** A confirmation whose host answers only when the test says so. */
  function confirmation(withHost = true) {
    const opened: string[] = [];
    const logged: unknown[] = [];
    const asked: { host: string; answer: (display: HostDisplay) => void; fail: (reason: string) => void }[] = [];
    const dialog = new LinkConfirmation({
      open: (url) => {
        opened.push(url);
        return Promise.reject(new Error('no handler'));
      },
      displayHost: withHost
        ? (host) =>
            new Promise<HostDisplay>((resolve, reject) => {
              // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- host errors are plain strings
              asked.push({ host, answer: resolve, fail: (reason) => reject(reason) });
            })
        : null,
      log: (_message, detail) => logged.push(detail),
    });
    const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
    return { dialog, opened, logged, asked, settled };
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
    const { dialog, opened, logged } = confirmation();
    dialog.ask('https://shown.example/');
    for (const detail of [42, null, { url: 'https://x.example/' }, ['https://y.example/']]) dialog.ask(detail);
    dialog.ask('javascript:alert(1)');
    expect(dialog.getState()?.href).toBe('https://shown.example/');
    expect(logged).toEqual(['javascript:alert(1)']);
    dialog.cancel();
    dialog.confirm();
    expect(opened).toEqual([]);
  });

  it('asks the host about internationalised hosts only, and shows the host in ASCII until it answers', async () => {
    const { dialog, asked, settled } = confirmation();
    dialog.ask('https://example.com/');
    dialog.ask('mailto:ana@example.org');
    expect(asked).toEqual([]);
    dialog.ask('https://m\u00fcnchen.de/a');
    expect(asked.map((a) => a.host)).toEqual(['xn--mnchen-3ya.de']);
    expect(boxText(dialog.getState())).toBe('https://xn--mnchen-3ya.de/a');
    asked[0]?.answer({ host: 'm\u00fcnchen.de', warn: false });
    await settled();
    expect(boxText(dialog.getState())).toBe('https://m\u00fcnchen.de/a');
    expect(dialog.getState()?.asciiHost).toBeNull();
  });

  it('adds the warning once the host says the host could deceive', async () => {
    const { dialog, asked, settled } = confirmation();
    dialog.ask('https://\u0430pple.com/');
    asked[0]?.answer({ host: 'xn--pple-43d.com', warn: true });
    await settled();
    expect(boxText(dialog.getState())).toBe('https://xn--pple-43d.com/');
    expect(dialog.getState()?.asciiHost).toBe('xn--pple-43d.com');
  });

  it.each([
    ['replaced by another link', (dialog: LinkConfirmation) => dialog.ask('https://other.example/'), 'https://other.example/'],
    ['cancelled', (dialog: LinkConfirmation) => dialog.cancel(), undefined],
    [
      'confirmed',
      (dialog: LinkConfirmation) => {
        dialog.confirm();
      },
      undefined,
    ],
  ])('drops a late answer for a link %s meanwhile', async (_case, meanwhile, box) => {
    const { dialog, asked, settled } = confirmation();
    dialog.ask('https://m\u00fcnchen.de/');
    meanwhile(dialog);
    asked[0]?.answer({ host: 'm\u00fcnchen.de', warn: false });
    await settled();
    expect(boxText(dialog.getState())).toBe(box);
  });

  it('keeps the host in ASCII when the host fails to answer, or there is no host', async () => {
    const failing = confirmation();
    failing.dialog.ask('https://m\u00fcnchen.de/');
    failing.asked[0]?.fail('host name too long');
    await failing.settled();
    expect(boxText(failing.dialog.getState())).toBe('https://xn--mnchen-3ya.de/');
    expect(failing.logged).toEqual(['host name too long']);

    const preview = confirmation(false);
    preview.dialog.ask('https://m\u00fcnchen.de/');
    expect(boxText(preview.dialog.getState())).toBe('https://xn--mnchen-3ya.de/');
    expect(preview.dialog.getState()?.asciiHost).toBeNull();
  });
});
